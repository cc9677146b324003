#include "frontend/window.h"

#include <cstdio>

#include "frontend/drop_import.h"
#include "host/Lcd.h"

#ifdef QBX_HAVE_SDL
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frontend/window_font.h"
#include "frontend/window_fullscreen.h"
#include "frontend/window_icon.h"
#include "frontend/window_layout.h"
#include "frontend/window_notices.h"
#include "host/Notice.h"
#endif

#if defined(QBX_HAVE_SDL) && defined(QBX_SANITIZE)
// libdbus, which SDL's video start-up brings in, keeps memory to the end
// that it never frees; that is not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace frontend {

#ifndef QBX_HAVE_SDL

bool WindowAvailable() { return false; }

int RunWindow(const Options&, Session*, void (*)(), const WindowTickHook&) {
    std::fprintf(stderr, "quibrox: this build has no window; use --headless\n");
    return host::kStatusHostFailure;
}

#else

bool WindowAvailable() { return true; }

namespace {

// Where Enter chooses: decided once for every host (session.h).
bool ListShown() { return LevelListShown(); }

// The camera key of a keyboard key, or -1.
int CameraKeyOf(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_UP: return kKeyUp;
    case SDLK_LEFT: return kKeyLeft;
    case SDLK_RIGHT: return kKeyRight;
    case SDLK_DOWN: return kKeyDown;
    case SDLK_z: return kKeySoftLeft;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return ListShown() ? kKeySoftLeft : -1;
    case SDLK_x: return kKeySoftRight;
    case SDLK_ESCAPE:
    case SDLK_m: return kKeyMenu;
    case SDLK_q: return (key.mod & KMOD_CTRL) != 0 ? kKeyPower : -1;
    default: return -1;
    }
}

int CameraKeyOfPad(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return kKeyUp;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kKeyLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kKeyRight;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kKeyDown;
    case SDL_CONTROLLER_BUTTON_A: return kKeySoftLeft;
    case SDL_CONTROLLER_BUTTON_B: return kKeySoftRight;
    case SDL_CONTROLLER_BUTTON_START: return kKeyMenu;
    case SDL_CONTROLLER_BUTTON_BACK: return kKeyPower;
    default: return -1;
    }
}

// Where a press came from, so that its release undoes exactly it: a
// keyboard key, a mouse button, a controller's button or stick direction.
enum SourceKind : uint64_t { kFromKey = 1, kFromMouse = 2, kFromPad = 3, kFromStick = 4 };
uint64_t Source(SourceKind kind, uint64_t device, uint64_t code) {
    return (static_cast<uint64_t>(kind) << 56) | ((device & 0xFFFFFFu) << 32) |
           (code & 0xFFFFFFFFu);
}

// The stick counts as an arrow past about half way and lets go below a
// quarter, so a resting stick near the edge does not chatter.
constexpr int kStickOn = 16384;
constexpr int kStickOff = 8192;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kBackground = {0x24, 0x27, 0x2B};
constexpr Colour kButton = {0x4A, 0x50, 0x57};
constexpr Colour kButtonLit = {0xF2, 0xC2, 0x3A};
constexpr Colour kText = {0xEE, 0xEE, 0xEE};
constexpr Colour kTextOnLit = {0x20, 0x20, 0x20};
constexpr Colour kCaption = {0xA8, 0xB0, 0xB8};
constexpr Colour kLedOn = {0x3A, 0xE0, 0x4A};
constexpr Colour kLedOff = {0x2E, 0x3C, 0x30};

struct WindowState {
    Session* session = nullptr;
    std::string cardDir;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(3 * host::kLcdPixels, 0);
    // The picture on the texture: a frame the game hands over again
    // unchanged (it draws every pass) is not presented again.
    std::vector<uint32_t> shown = std::vector<uint32_t>(host::kLcdPixels, 0);
    bool shownValid = false;
    bool shownEnabled = false;
    bool frameArrived = true;
    bool dirty = true;
    bool closing = false;
    bool withButtons = true;
    bool listShown = false;
    bool fullscreen = false;
    int scale = 1;
    WindowLayout layout;
    std::vector<std::string> noticeLines;  // drawn under the layout while notices hold
    uint32_t led = 0xFFFFFFFFu;
    uint64_t noticeGeneration = ~uint64_t{0};
    std::map<uint64_t, int> held;  // source -> the camera key it pressed
    int downCount[kCameraKeyCount] = {};
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    std::vector<SDL_Rect> rects;  // scratch for one colour's rectangles

    // Several sources share a camera key: it goes up when the last of them
    // lets go.
    void Press(uint32_t tick, uint64_t source, int cameraKey) {
        if (closing || cameraKey < 0 || held.count(source) != 0) return;
        held[source] = cameraKey;
        if (downCount[cameraKey]++ == 0) {
            session->LiveEvent(tick, 2, 1, cameraKey);
            dirty = true;
        }
    }

    void Release(uint32_t tick, uint64_t source) {
        auto it = held.find(source);
        if (it == held.end() || closing) return;
        const int key = it->second;
        held.erase(it);
        if (downCount[key] > 0 && --downCount[key] == 0) {
            session->LiveEvent(tick, 2, 0, key);
            dirty = true;
        }
    }

    void ReleaseDevice(uint32_t tick, SourceKind kind, uint64_t device) {
        std::vector<uint64_t> sources;
        for (const auto& h : held)
            if ((h.first >> 56) == kind && ((h.first >> 32) & 0xFFFFFFu) == (device & 0xFFFFFFu))
                sources.push_back(h.first);
        for (uint64_t s : sources) Release(tick, s);
    }

    void Close(uint32_t tick) {
        if (closing) return;
        closing = true;
        // The game takes a moment to wind down; the window goes at once.
        SDL_HideWindow(window);
        session->LiveEvent(tick, 2, 1, kKeyPower);
    }

    void SetLayout(bool buttons) {
        withButtons = buttons;
        layout = MakeWindowLayout(buttons);
        noticeLines =
            NoticeLines(host::ActiveNotices(), NoticeColumns(layout.width), kNoticeMaxLines);
        // A resized window keeps whole pixels, with borders round them.
        SDL_RenderSetLogicalSize(renderer, layout.width, Height());
        SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
        dirty = true;
    }

    // The picture's height: the layout, and the notices' band under it.
    int Height() const { return layout.height + NoticeBandHeight(noticeLines.size()); }

    // In full screen the screen's size stays; the logical size does the rest.
    // A band that came after the scale was chosen must not push the window
    // past the screen, where its notices would not be seen: a smaller scale
    // until it goes.
    void FitWindow() {
        if (fullscreen) return;
        int s = scale;
        SDL_Rect usable = {0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &usable) ==
                0 &&
            usable.w > 0 && usable.h > 0)
            s = FitScale(layout.width, Height(), usable.w, usable.h, scale);
        SDL_SetWindowSize(window, layout.width * s, Height() * s);
    }

    void ToggleButtons() {
        SetLayout(!withButtons);
        FitWindow();
    }

    void ToggleFullscreen() {
        if (!SetFullscreen(window, !fullscreen)) return;
        fullscreen = !fullscreen;
        // Back in a window: the size of the scale, with a band that came or
        // went meanwhile.
        FitWindow();
        dirty = true;
    }

    void Stick(uint32_t tick, SDL_JoystickID pad, uint8_t axis, int value) {
        if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return;
        const bool x = axis == SDL_CONTROLLER_AXIS_LEFTX;
        const uint64_t low = Source(kFromStick, static_cast<uint64_t>(pad), x ? 0 : 2);
        const uint64_t high = Source(kFromStick, static_cast<uint64_t>(pad), x ? 1 : 3);
        if (value <= -kStickOn)
            Press(tick, low, x ? kKeyLeft : kKeyUp);
        else if (value > -kStickOff)
            Release(tick, low);
        if (value >= kStickOn)
            Press(tick, high, x ? kKeyRight : kKeyDown);
        else if (value < kStickOff)
            Release(tick, high);
    }

    // SDL passes a pad's button releases on without the focus but not a
    // stick's return to the middle: let go of everything when it goes.
    void ReleasePads(uint32_t tick) {
        for (const auto& pad : pads) {
            ReleaseDevice(tick, kFromPad, static_cast<uint64_t>(pad.first));
            ReleaseDevice(tick, kFromStick, static_cast<uint64_t>(pad.first));
        }
    }

    void Poll(uint32_t tick) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: Close(tick); break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                    Close(tick);
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                    ReleasePads(tick);
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    dirty = true;
                break;
            case SDL_KEYDOWN:
                if (e.key.repeat != 0 || closing) break;  // repeats come from the game itself
                if (e.key.keysym.sym == SDLK_F12) {
                    // The picture in the window: the game may already be
                    // drawing its next one over the last it showed.
                    session->Screenshot(tick, shownValid ? shown.data() : host::LcdFrame());
                } else if (IsFullscreenKey(e.key.keysym)) {
                    ToggleFullscreen();
                } else if (e.key.keysym.sym == SDLK_F1) {
                    ToggleButtons();
                } else {
                    Press(tick, Source(kFromKey, 0, static_cast<uint64_t>(e.key.keysym.sym)),
                          CameraKeyOf(e.key.keysym));
                }
                break;
            case SDL_KEYUP:
                Release(tick, Source(kFromKey, 0, static_cast<uint64_t>(e.key.keysym.sym)));
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT)
                    Press(tick, Source(kFromMouse, 0, e.button.button),
                          ButtonAt(layout, e.button.x, e.button.y));
                break;
            case SDL_MOUSEBUTTONUP: Release(tick, Source(kFromMouse, 0, e.button.button)); break;
            case SDL_CONTROLLERDEVICEADDED: {
                SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
                if (pad == nullptr) break;
                const SDL_JoystickID id =
                    SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                if (pads.count(id) != 0)
                    SDL_GameControllerClose(pad);  // already open
                else
                    pads[id] = pad;
                break;
            }
            case SDL_CONTROLLERDEVICEREMOVED: {
                // A pad pulled out with a key down must not leave it held.
                ReleaseDevice(tick, kFromPad, static_cast<uint64_t>(e.cdevice.which));
                ReleaseDevice(tick, kFromStick, static_cast<uint64_t>(e.cdevice.which));
                auto it = pads.find(e.cdevice.which);
                if (it != pads.end()) {
                    SDL_GameControllerClose(it->second);
                    pads.erase(it);
                }
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN:
                Press(tick,
                      Source(kFromPad, static_cast<uint64_t>(e.cbutton.which), e.cbutton.button),
                      CameraKeyOfPad(e.cbutton.button));
                break;
            case SDL_CONTROLLERBUTTONUP:
                Release(tick,
                        Source(kFromPad, static_cast<uint64_t>(e.cbutton.which), e.cbutton.button));
                break;
            case SDL_CONTROLLERAXISMOTION:
                Stick(tick, e.caxis.which, e.caxis.axis, e.caxis.value);
                break;
            case SDL_DROPFILE:
                if (e.drop.file != nullptr) ImportDroppedFile(e.drop.file, cardDir);
                SDL_free(e.drop.file);
                break;
            default: break;
            }
        }
    }

    // Notes what changed since the last present: the LCD's picture, the LED,
    // the notices (for the title) and which screen the soft key's label is for.
    void Watch() {
        const uint32_t* frame = host::LcdFrame();
        const bool enabled = frame != nullptr && host::LcdEnabled() != 0;
        if (enabled != shownEnabled ||
            (enabled && frameArrived &&
             (!shownValid || std::memcmp(frame, shown.data(), 4 * host::kLcdPixels) != 0))) {
            if (enabled) std::memcpy(shown.data(), frame, 4 * host::kLcdPixels);
            shownValid = enabled;
            shownEnabled = enabled;
            if (enabled)
                host::LcdToRgb(shown.data(), host::kLcdPixels, rgb.data());
            else
                std::fill(rgb.begin(), rgb.end(), 0);
            SDL_UpdateTexture(texture, nullptr, rgb.data(), 3 * host::kLcdWidth);
            dirty = true;
        }
        frameArrived = false;
        const uint32_t value = host::LedValue();
        if (value != led) {
            led = value;
            if (withButtons) dirty = true;
        }
        const bool list = ListShown();
        WatchDropImports(list);
        if (list != listShown) {
            listShown = list;
            if (withButtons) dirty = true;
        }
        if (host::NoticeGeneration() != noticeGeneration) {
            noticeGeneration = host::NoticeGeneration();
            const std::string title =
                WindowTitle(cardDir, std::getenv("HOME"), host::ActiveNotices());
            SDL_SetWindowTitle(window, title.c_str());
            const int before = Height();
            SetLayout(withButtons);
            if (Height() != before) FitWindow();
        }
    }

    void Fill(const Colour& c) {
        if (rects.empty()) return;
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
        SDL_RenderFillRects(renderer, rects.data(), static_cast<int>(rects.size()));
        rects.clear();
    }

    // Text in the 5 x 7 font, centred on cx, one pixel between letters.
    void Text(const char* text, int cx, int y) {
        const int n = static_cast<int>(std::strlen(text));
        int x = cx - (6 * n - 1) / 2;
        for (int i = 0; i < n; ++i, x += 6) {
            const Glyph* g = GlyphOf(text[i]);
            if (g == nullptr) continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if ((g->rows[row] >> (4 - col)) & 1) rects.push_back({x + col, y + row, 1, 1});
        }
    }

    // An arrow pointing the button's way, made of pixel rows.
    void Arrow(int key, const Box& b) {
        const int cx = b.x + b.w / 2;
        const int cy = b.y + b.h / 2;
        for (int i = 0; i < 6; ++i) {
            const int len = 2 * i + 1;
            switch (key) {
            case kKeyUp: rects.push_back({cx - i, cy - 3 + i, len, 1}); break;
            case kKeyDown: rects.push_back({cx - i, cy + 2 - i, len, 1}); break;
            case kKeyLeft: rects.push_back({cx - 3 + i, cy - i, 1, len}); break;
            default: rects.push_back({cx + 2 - i, cy - i, 1, len}); break;
            }
        }
    }

    void DrawButtons() {
        for (const DrawnButton& b : layout.buttons) {
            rects.push_back({b.box.x, b.box.y, b.box.w, b.box.h});
            Fill(downCount[b.key] > 0 ? kButtonLit : kButton);
        }
        for (const DrawnButton& b : layout.buttons) {
            const bool lit = downCount[b.key] > 0;
            if (b.caption == nullptr) {
                Arrow(b.key, b.box);
                Fill(lit ? kTextOnLit : kText);
                continue;
            }
            Text(b.caption, b.box.x + b.box.w / 2, b.box.y + 3);
            Fill(lit ? kTextOnLit : kCaption);
            Text(KeyLabel(b.key, listShown).c_str(), b.box.x + b.box.w / 2, b.box.y + b.box.h - 10);
            Fill(lit ? kTextOnLit : kText);
        }
        rects.push_back({layout.led.x, layout.led.y, layout.led.w, layout.led.h});
        Fill(led != 0 ? kLedOn : kLedOff);
        Text("LED", layout.led.x + layout.led.w + 12, layout.led.y + 1);
        Text("F1 HIDES", layout.lcd.x + layout.lcd.w + 8 + 44, layout.height - 8 - 10);
        Fill(kCaption);
    }

    void Present() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (withButtons) {
            rects.push_back({0, 0, layout.width, layout.height});
            Fill(kBackground);
            DrawButtons();
        }
        const SDL_Rect lcd = {layout.lcd.x, layout.lcd.y, layout.lcd.w, layout.lcd.h};
        SDL_RenderCopy(renderer, texture, nullptr, &lcd);
        DrawNotices(renderer, noticeLines, layout.height, layout.width);
        SDL_RenderPresent(renderer);
        dirty = false;
    }
};

bool IsScreenless(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
            std::strcmp(driver, "evdev") == 0);
}

// Starts SDL's video on a driver that shows something to a person. A driver
// chosen with SDL_VIDEODRIVER is taken as it is; otherwise SDL's fallback to
// a driver without a screen would run the game where nobody sees it.
bool StartVideo(std::string* error) {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && chosen[0] != '\0') {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        *error = std::string("SDL_VIDEODRIVER=") + chosen + ": " + SDL_GetError();
        return false;
    }
    std::string tried;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name == nullptr || IsScreenless(name)) continue;
        // Said plainly instead of tried: libwayland would print a line of
        // its own about XDG_RUNTIME_DIR, and SDL's reason is vaguer.
        const char* unset = std::strcmp(name, "x11") == 0       ? "DISPLAY"
                            : std::strcmp(name, "wayland") == 0 ? "WAYLAND_DISPLAY"
                                                                : nullptr;
        if (unset != nullptr && (std::getenv(unset) == nullptr || std::getenv(unset)[0] == '\0')) {
            tried += std::string(tried.empty() ? "" : "; ") + name + ": " + unset + " is not set";
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        const std::string why =
            unset != nullptr ? std::string("cannot reach ") + unset + "=" + std::getenv(unset)
                             : std::string(SDL_GetError());
        tried += std::string(tried.empty() ? "" : "; ") + name + ": " + why;
    }
    *error = "no display to show it on (" +
             (tried.empty() ? std::string("no video driver") : tried) + ")";
    return false;
}

}  // namespace

int RunWindow(const Options& options, Session* session, void (*startEntry)(),
              const WindowTickHook& testHook) {
    // Ctrl+C in the terminal should end the program as usual, not turn into
    // a power press that a stuck game might never act on.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A small picture needs no graphics driver, and the software renderer
    // gives the same pixels everywhere; SDL_RENDER_DRIVER still picks another.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    // Else SDL puts the software renderer's window surface on an OpenGL
    // texture, which without a graphics card means Mesa's rasterizer
    // threads at every present; X11's own shared-memory images are cheaper.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Pads only while the window has the focus, as the keyboard: a pad used
    // for another program must not play this one in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
    std::string error;
    if (SDL_Init(0) != 0 || !StartVideo(&error)) {
        if (error.empty()) error = SDL_GetError();
        std::fprintf(stderr, "quibrox: cannot open the window: %s; --headless runs without one\n",
                     error.c_str());
        return host::kStatusHostFailure;
    }
    // Without pads the game is still whole: a failure here is not one.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    WindowState w;
    w.session = session;
    w.cardDir = host::CardDir();
    const WindowLayout layout = MakeWindowLayout(!options.noButtons);
    SDL_Rect usable = {0, 0, 0, 0};
    const int wanted = options.scale > 0 ? options.scale : kDefaultScale;
    w.scale = wanted;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        w.scale = FitScale(layout.width, layout.height, usable.w, usable.h, wanted);
        if (options.scale > 0) {
            const std::string warning = ScaleWarning(options.scale, w.scale, layout.width,
                                                     layout.height, usable.w, usable.h);
            if (!warning.empty()) std::fprintf(stderr, "quibrox: %s\n", warning.c_str());
        }
    }
    const std::string title = WindowTitle(w.cardDir, std::getenv("HOME"), host::ActiveNotices());
    w.window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         layout.width * w.scale, layout.height * w.scale, SDL_WINDOW_RESIZABLE);
    if (w.window != nullptr) {
        SetWindowIcon(w.window);
        w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        if (w.renderer == nullptr)
            w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (w.renderer != nullptr) {
        w.SetLayout(!options.noButtons);
        w.texture =
            SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                              host::kLcdWidth, host::kLcdHeight);
    }
    // --fullscreen goes the way F11 does, once the window is shown: a window
    // made full screen before it is mapped was at times never shown by the
    // window manager (seen under openbox on a loaded machine).
    if (w.texture != nullptr && options.fullscreen) w.ToggleFullscreen();
    if (w.texture == nullptr) {
        std::fprintf(stderr, "quibrox: cannot open the window: %s\n", SDL_GetError());
        if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
        if (w.window != nullptr) SDL_DestroyWindow(w.window);
        SDL_Quit();
        return host::kStatusHostFailure;
    }
    SDL_UpdateTexture(w.texture, nullptr, w.rgb.data(), 3 * host::kLcdWidth);
    w.Watch();
    w.Present();

    host::RunConfig config = session->Config(options.tickRate);
    config.onFrame = [&w, session](uint32_t tick, const uint32_t* frame) {
        session->OnFrame(tick, frame);
        w.frameArrived = true;
    };
    config.onTick = [&w, session, &testHook](uint32_t tick) {
        session->OnTick(tick);
        if (testHook) testHook(tick);
        w.Poll(tick);
        w.Watch();
        if (w.dirty && !w.closing) w.Present();
    };
    const int status = host::Run(startEntry, config);

    for (auto& pad : w.pads) SDL_GameControllerClose(pad.second);
    SDL_DestroyTexture(w.texture);
    SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
    // No SDL_Quit: the program ends right after, and SDL_Quit would unload
    // the X libraries SDL opened, leaving their allocations to the leak
    // checker without a name to tell them from ours.
    return status;
}

#endif

}  // namespace frontend

#include "frontend/window.h"

#include <cstdio>

#include "host/Lcd.h"

#ifdef QBX_HAVE_SDL
#include <SDL.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>
#endif

#if defined(QBX_HAVE_SDL) && defined(QBX_SANITIZE)
// libdbus, which SDL's video start-up brings in, keeps memory to the end
// that it never frees; that is not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace frontend {

#ifndef QBX_HAVE_SDL

bool WindowAvailable() { return false; }

int RunWindow(const Options&, Session*, void (*)()) {
    std::fprintf(stderr, "quibrox: this build has no window; use --headless\n");
    return host::kStatusHostFailure;
}

#else

bool WindowAvailable() { return true; }

namespace {

enum { kPowerKey = 24, kKeyCount = 34 };

// The camera key of a keyboard key, or -1.
int CameraKeyOf(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_UP: return 18;
    case SDLK_LEFT: return 19;
    case SDLK_RIGHT: return 20;
    case SDLK_DOWN: return 21;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_z:
    case SDLK_BACKSPACE: return 23;
    case SDLK_x: return 9;
    case SDLK_ESCAPE:
    case SDLK_m: return 0;
    case SDLK_q: return (key.mod & KMOD_CTRL) != 0 ? kPowerKey : -1;
    default: return -1;
    }
}

struct WindowState {
    Session* session;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(3 * host::kLcdPixels, 0);
    bool frameDirty = true;
    bool closing = false;
    uint32_t led = 0xFFFFFFFFu;
    // Several keyboard keys share a camera key: it goes up when the last of
    // them is released. held maps a keyboard key to the camera key it pressed.
    std::map<SDL_Keycode, int> held;
    int downCount[kKeyCount] = {};

    void Press(uint32_t tick, int cameraKey, bool down) {
        int& n = downCount[cameraKey];
        if (down && n++ == 0) session->LiveEvent(tick, 2, 1, cameraKey);
        if (!down && n > 0 && --n == 0) session->LiveEvent(tick, 2, 0, cameraKey);
    }

    void Close(uint32_t tick) {
        if (closing) return;
        closing = true;
        // The game takes a moment to wind down; the window goes at once.
        SDL_HideWindow(window);
        session->LiveEvent(tick, 2, 1, kPowerKey);
    }

    void Poll(uint32_t tick) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: Close(tick); break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) Close(tick);
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    frameDirty = true;
                break;
            case SDL_KEYDOWN: {
                if (e.key.repeat != 0 || closing) break;  // repeats come from the game itself
                if (e.key.keysym.sym == SDLK_F12) {
                    session->Screenshot(tick);
                    break;
                }
                const int key = CameraKeyOf(e.key.keysym);
                if (key < 0 || held.count(e.key.keysym.sym) != 0) break;
                held[e.key.keysym.sym] = key;
                Press(tick, key, true);
                break;
            }
            case SDL_KEYUP: {
                auto it = held.find(e.key.keysym.sym);
                if (it == held.end() || closing) break;
                const int key = it->second;
                held.erase(it);
                Press(tick, key, false);
                break;
            }
            default: break;
            }
        }
    }

    void Present() {
        const uint32_t* frame = host::LcdFrame();
        if (frame != nullptr && host::LcdEnabled()) host::LcdToRgb(frame, host::kLcdPixels, rgb.data());
        else std::fill(rgb.begin(), rgb.end(), 0);
        SDL_UpdateTexture(texture, nullptr, rgb.data(), 3 * host::kLcdWidth);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        frameDirty = false;
    }

    void ShowLed() {
        const uint32_t value = host::LedValue();
        if (value == led) return;
        led = value;
        char title[64];
        std::snprintf(title, sizeof title, "Quibrox - LED 0x%X", value);
        SDL_SetWindowTitle(window, title);
    }
};

}  // namespace

int RunWindow(const Options& options, Session* session, void (*startEntry)()) {
    // Ctrl+C in the terminal should end the program as usual, not turn into
    // a power press that a stuck game might never act on.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A 288 x 216 picture needs no graphics driver, and the software
    // renderer gives the same pixels everywhere; SDL_RENDER_DRIVER in the
    // environment still picks another.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "quibrox: cannot open the window: %s (--headless runs without one)\n",
                     SDL_GetError());
        return host::kStatusHostFailure;
    }
    WindowState w;
    w.session = session;
    w.window = SDL_CreateWindow("Quibrox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                host::kLcdWidth * options.scale, host::kLcdHeight * options.scale,
                                SDL_WINDOW_RESIZABLE);
    if (w.window != nullptr) {
        w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        if (w.renderer == nullptr)
            w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (w.renderer != nullptr) {
        // A resized window keeps whole pixels, with black borders.
        SDL_RenderSetLogicalSize(w.renderer, host::kLcdWidth, host::kLcdHeight);
        SDL_RenderSetIntegerScale(w.renderer, SDL_TRUE);
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB24,
                                      SDL_TEXTUREACCESS_STREAMING, host::kLcdWidth,
                                      host::kLcdHeight);
    }
    if (w.texture == nullptr) {
        std::fprintf(stderr, "quibrox: cannot open the window: %s\n", SDL_GetError());
        if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
        if (w.window != nullptr) SDL_DestroyWindow(w.window);
        SDL_Quit();
        return host::kStatusHostFailure;
    }
    w.ShowLed();
    w.Present();

    host::RunConfig config = session->Config(options.tickRate);
    // Presented at the next tick, together with the LED and any expose.
    config.onFrame = [&w, session](uint32_t tick, const uint32_t* frame) {
        session->OnFrame(tick, frame);
        w.frameDirty = true;
    };
    config.onTick = [&w, session](uint32_t tick) {
        session->OnTick(tick);
        w.Poll(tick);
        w.ShowLed();
        if (w.frameDirty && !w.closing) w.Present();
    };
    const int status = host::Run(startEntry, config);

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

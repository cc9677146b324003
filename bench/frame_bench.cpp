// Whole frames: the gameplay frame (16-pixel map and 30 sprites) from a
// 24-bit and from an 8-bit paletted sheet, the same work done by SDL2's
// software blitter, the solved frame (dimmed, with its two lines of text),
// the level-select frame with the preview shown and with the list
// scrolling, and the plain copy of one frame that they are all measured
// against. Like the game, each draws into two screens in turn, so that a
// frame never finds the last one's pixels in the cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "bench/results.h"
#include "game/CellImage.h"
#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "graphics/Display.h"
#include "graphics/CellMap.h"
#include "graphics/Playfield.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"

#ifdef QBX_BENCH_SDL
#include <SDL.h>
#endif

namespace bench {
namespace {

const int kWidth = 288;
const int kHeight = 216;
const size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;  // 248,832
// Not a multiple of the cell size on either axis, so every border cell is
// cut.
const int kOffsetX = 37;
const int kOffsetY = 21;

// ------------------------------------------------------------ memcpy

void FrameMemcpy(benchmark::State& state) {
    std::vector<uint32_t> from(kFrameBytes / 4, 0x80108010u);
    std::vector<uint32_t> to(kFrameBytes / 4);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint32_t>(i * 2654435761u);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

// ------------------------------------------------------------ gameplay frame

// A 40 x 30 map of every game cell code and 30 sprites over it, six of them
// cut by the viewport's edges, as the gameplay screen draws them.
struct GameFrame {
    Window screens[2];
    int next = 0;
    Window font;
    Palette fontColours{0};
    CellMap* map = nullptr;
    Playfield* playfield = nullptr;
    std::string error;

    bool Build(const std::string& card, bool paletted) {
        if (card.empty()) {
            error = "no benchmark card";
            return false;
        }
        host::SetCardDir(card);
        for (Window& screen : screens) {
            screen.ReplaceBody(0, 0, kWidth, kHeight, YCC32, 0, nullptr);
            screen.Fill(RGB2YCC(0));
        }
        if (!font.LoadBMP(QBX_FONT_PATH, &fontColours, 1)) {
            error = "cannot load the font";
            return false;
        }
        map = new CellMap(40, 30, 8, 8);
        map->SetupViewport(0, 0, kWidth, kHeight, 16, 0, 1, 1);
        if (!map->LoadCellImages(QBX_CELLS_PATH)) {
            error = "cannot load the cell sheet";
            return false;
        }
        if ((map->cellImages.dataType == YCC32) == paletted) {
            error = "the cell sheet has the wrong pixel form";
            return false;
        }
        const uint16_t codes[] = {kCellWall,    kCellFloor, kCellGoal, kCellFloor,
                                  kCellOutside, kCellFloor, kCellWall};
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < 40; ++c) map->WriteToCell(c, r, codes[(c * 3 + r * 5) % 7]);
        map->SetMapOffset(kOffsetX, kOffsetY);

        playfield = new Playfield;
        // 24 wholly inside the view, on cell corners as the game puts them.
        for (int k = 0; k < 24; ++k) {
            const int image = k == 0 ? kImagePlayer : (k % 3 == 0 ? kImageBoxOnGoal : kImageBox);
            const int cx = 3 + (k % 8) * 2;
            const int cy = 2 + (k / 8) * 4;
            NewCellImageSprite(playfield, map, image, cx * 16, cy * 16);
        }
        // Six cut by the left, right, top and bottom edges and two corners.
        const int left = kOffsetX - 8, right = kOffsetX + kWidth - 8;
        const int top = kOffsetY - 8, bottom = kOffsetY + kHeight - 8;
        const int cut[6][2] = {{left, 100},   {right, 100}, {150, top},
                               {150, bottom}, {left, top},  {right, bottom}};
        for (const auto& p : cut) NewCellImageSprite(playfield, map, kImageBox, p[0], p[1]);
        // The game's sprites carry no palette: from a paletted sheet they
        // are drawn in the map's colours.
        return true;
    }

    Window* Draw() {
        Window* screen = &screens[next];
        next ^= 1;
        map->RenderThroughViewportTo(screen);
        playfield->RenderThroughCellMapViewportTo(map, screen);
        return screen;
    }

    // The solved level's frame as the game draws it: drawn and dimmed to
    // 0.4 band by band, two lines centred on it.
    Window* DrawSolved() {
        Window* screen = &screens[next];
        next ^= 1;
        playfield->RenderDimmedThroughCellMapViewportTo(map, screen, 26214);
        const char* const lines[2] = {"Level Solved!", "Press MENU"};
        for (int i = 0; i < 2; ++i) {
            const int x = kWidth / 2 - 4 * static_cast<int>(std::strlen(lines[i]));
            screen->Write8Textf(&font, &fontColours, x, 96 + 16 * i, "%s", lines[i]);
        }
        return screen;
    }

    ~GameFrame() {
        delete playfield;
        delete map;
    }
};

void FrameOurs(benchmark::State& state, bool paletted) {
    GameFrame frame;
    if (!frame.Build(paletted ? BenchCards().paletted : BenchCards().ycc, paletted)) {
        state.SkipWithError(frame.error.c_str());
        return;
    }
    for (auto _ : state) {
        Window* screen = frame.Draw();
        benchmark::DoNotOptimize(screen->body);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

void FrameSolved(benchmark::State& state) {
    GameFrame frame;
    if (!frame.Build(BenchCards().ycc, false)) {
        state.SkipWithError(frame.error.c_str());
        return;
    }
    for (auto _ : state) {
        Window* screen = frame.DrawSolved();
        benchmark::DoNotOptimize(screen->body);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

// ------------------------------------------------------------ SDL2

#ifdef QBX_BENCH_SDL

// The same frame with SDL_BlitSurface: one blit per grid cell (SDL clips the
// border cells), then one colour-keyed blit per sprite, from surfaces over
// the very pixels of the sheet.
struct SdlFrame {
    SDL_Surface* screen = nullptr;
    SDL_Surface* tiles = nullptr;
    SDL_Surface* sprites = nullptr;
    std::string error;

    static SDL_Surface* OverSheet(Window& sheet, bool paletted) {
        return SDL_CreateRGBSurfaceWithFormatFrom(
            sheet.body, sheet.width, sheet.height, paletted ? 8 : 32, sheet.modulo,
            paletted ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_ARGB8888);
    }

    bool Build(GameFrame& ours, bool paletted) {
        Window& sheet = ours.map->cellImages;
        screen = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        tiles = OverSheet(sheet, paletted);
        sprites = OverSheet(sheet, paletted);
        if (screen == nullptr || tiles == nullptr || sprites == nullptr) {
            error = SDL_GetError();
            return false;
        }
        // An LCD word's top byte is Cb, not alpha: every blit copies words.
        SDL_SetSurfaceBlendMode(tiles, SDL_BLENDMODE_NONE);
        SDL_SetSurfaceBlendMode(sprites, SDL_BLENDMODE_NONE);
        uint32_t key = kLCDKey;
        if (paletted) {
            const uint32_t* words =
                reinterpret_cast<const uint32_t*>(ours.map->cellColours.rowPointers[0]);
            SDL_Color colours[256];
            key = 0;
            for (int i = 0; i < 256; ++i) {
                colours[i] =
                    SDL_Color{static_cast<Uint8>(words[i] >> 16), static_cast<Uint8>(words[i] >> 8),
                              static_cast<Uint8>(words[i]), static_cast<Uint8>(words[i] >> 24)};
                if (words[i] == kLCDKey && key == 0) key = static_cast<uint32_t>(i);
            }
            SDL_SetPaletteColors(tiles->format->palette, colours, 0, 256);
            SDL_SetPaletteColors(sprites->format->palette, colours, 0, 256);
        }
        SDL_SetColorKey(sprites, SDL_TRUE, key);
        return true;
    }

    void Draw(CellMap* map, Playfield* playfield) {
        const int s = 16;
        const int fx = map->mapOffsetX & (s - 1);
        const int fy = map->mapOffsetY & (s - 1);
        const int c0 = map->mapOffsetX / s;
        const int r0 = map->mapOffsetY / s;
        const int perRow = map->cellImages.width / s;
        for (int j = 0; j * s - fy < kHeight; ++j) {
            const uint16_t* row =
                reinterpret_cast<const uint16_t*>(map->cells.rowPointers[(r0 + j) % 30]);
            for (int i = 0; i * s - fx < kWidth; ++i) {
                const int image = row[(c0 + i) % 40] & 0xFF;
                SDL_Rect from{(image % perRow) * s, (image / perRow) * s, s, s};
                SDL_Rect to{i * s - fx, j * s - fy, s, s};
                SDL_BlitSurface(tiles, &from, screen, &to);
            }
        }
        for (Sprite* p = playfield->firstSprite; p != nullptr; p = p->next) {
            const int x = p->x - map->mapOffsetX;
            const int y = p->y - map->mapOffsetY;
            if (x <= -16 || y <= -16 || x >= kWidth || y >= kHeight) continue;
            // The sprite's picture is a view: its place on the sheet is the
            // distance of its first pixel from the sheet's.
            const Window* sheet = &map->cellImages;
            const ptrdiff_t at = p->image->body - sheet->body;
            const int bpp = sheet->dataType == YCC32 ? 4 : 1;
            SDL_Rect from{static_cast<int>(at % sheet->modulo) / bpp,
                          static_cast<int>(at / sheet->modulo), p->image->width, p->image->height};
            SDL_Rect to{x, y, p->image->width, p->image->height};
            SDL_BlitSurface(sprites, &from, screen, &to);
        }
    }

    ~SdlFrame() {
        SDL_FreeSurface(sprites);
        SDL_FreeSurface(tiles);
        SDL_FreeSurface(screen);
    }
};

void FrameSdl(benchmark::State& state, bool paletted) {
    GameFrame ours;
    if (!ours.Build(paletted ? BenchCards().paletted : BenchCards().ycc, paletted)) {
        state.SkipWithError(ours.error.c_str());
        return;
    }
    SdlFrame sdl;
    if (!sdl.Build(ours, paletted)) {
        state.SkipWithError(sdl.error.c_str());
        return;
    }
    // Only a blitter that draws the very same frame is a fair comparison.
    Window* drawn = ours.Draw();
    sdl.Draw(ours.map, ours.playfield);
    for (int y = 0; y < kHeight; ++y) {
        const void* a = drawn->rowPointers[y];
        const void* b = static_cast<const uint8_t*>(sdl.screen->pixels) + y * sdl.screen->pitch;
        if (std::memcmp(a, b, kWidth * 4) != 0) {
            state.SkipWithError("SDL's frame differs from ours");
            return;
        }
    }
    for (auto _ : state) {
        sdl.Draw(ours.map, ours.playfield);
        benchmark::DoNotOptimize(sdl.screen->pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

#endif

// ------------------------------------------------------------ level select

// Entry for the idle start-up task of the run that sets the clock going.
void IdleTask() {
    for (;;) taskDelay(100);
}

// The level-select frame as the screen draws it (LevelSelect::DrawFrame):
// the 8-pixel preview of an open 255 x 255 level filling the screen with
// its sprites, and the list of 60 entries over it in the colour-keyed font,
// at a row that is not on a cell edge. Still: the preview shown and the
// list at rest. Scrolling: the preview hidden and the list easing towards
// the cursor's row in every frame.
void FrameLevelSelect(benchmark::State& state, bool scrolling) {
    const std::string card = BenchCards().ycc;
    if (card.empty()) {
        state.SkipWithError("no benchmark card");
        return;
    }
    host::SetCardDir(card);
    // The screen shows the preview only once the clock has passed its
    // delay: a short run of the kernel sets it past 0.
    host::RunConfig config;
    config.maxTicks = 10;
    host::Run(IdleTask, config);
    if (tickGet() == 0) {
        state.SkipWithError("the kernel's clock did not move");
        return;
    }
    Window screens[2];
    for (Window& screen : screens) screen.ReplaceBody(0, 0, kWidth, kHeight, YCC32, 0, nullptr);
    Window* const savedBack = backBuffer;
    backBuffer = &screens[0];

    const int entries = 60;
    CellMap* list = new CellMap(22, entries, 8, 8);
    list->cells.Fill(static_cast<uint16_t>(' '));
    if (!list->LoadCellImages(QBX_FONT_PATH)) {
        delete list;
        backBuffer = savedBack;
        state.SkipWithError("cannot load the font");
        return;
    }
    list->SetupViewport(kWidth - 8 * 22, kHeight / 2, kWidth, kHeight / 2, 8, 1, 1, 0);
    list->SetSeekSpeed(3);
    for (int row = 0; row < entries; ++row) {
        char text[24];
        std::snprintf(text, sizeof text, "microban%02d.qbl....%03d", row % 7, row + 1);
        for (int i = 0; text[i] != '\0' && 2 + i < 21; ++i)
            list->WriteToCell(2 + i, row, static_cast<uint16_t>(static_cast<uint8_t>(text[i])));
    }
    LevelSelect::levelListCells = list;
    LevelSelect::noFiles = 0;
    LevelSelect::cursor = {0, 30};
    const int rest = 8 * 30 - list->viewportHeight / 2;  // 186: 2 pixels into a row
    list->SetMapOffset(0, rest);

    LevelSetDescription description{};
    std::strcpy(description.fileName, "open255.qbl");
    LevelSelect::BuildNewBackground(&description);
    if (LevelSelect::badFile) {
        LevelSelect::levelListCells = nullptr;
        delete list;
        backBuffer = savedBack;
        state.SkipWithError("cannot load open255.qbl");
        return;
    }
    LevelSelect::backgroundHidden = scrolling ? 1 : 0;
    LevelSelect::waitUntil = scrolling ? UINT32_MAX : 0;

    int k = 0;
    for (auto _ : state) {
        backBuffer = &screens[k];
        k ^= 1;
        // 40 pixels from the row each time: a step of the easing every frame.
        if (scrolling) list->SetMapOffset(0, rest + (k != 0 ? 40 : -40));
        LevelSelect::DrawFrame();
        benchmark::DoNotOptimize(backBuffer->body);
        benchmark::ClobberMemory();
    }
    LevelSelect::levelListCells = nullptr;
    delete list;
    backBuffer = savedBack;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

// Ten short repetitions each, interleaved by bench/run, so that the ratios
// compare measurements taken in the same stretch of time.
BENCHMARK(FrameMemcpy)->Name("frame/memcpy")->Repetitions(10)->MinTime(0.1);
BENCHMARK_CAPTURE(FrameOurs, ycc32, false)->Name("frame/ours/ycc32")->Repetitions(10)->MinTime(0.1);
BENCHMARK_CAPTURE(FrameOurs, indexed8, true)
    ->Name("frame/ours/indexed8")
    ->Repetitions(10)
    ->MinTime(0.1);
#ifdef QBX_BENCH_SDL
BENCHMARK_CAPTURE(FrameSdl, ycc32, false)->Name("frame/sdl/ycc32")->Repetitions(10)->MinTime(0.1);
BENCHMARK_CAPTURE(FrameSdl, indexed8, true)
    ->Name("frame/sdl/indexed8")
    ->Repetitions(10)
    ->MinTime(0.1);
#endif
BENCHMARK(FrameSolved)->Name("frame/solved")->Repetitions(10)->MinTime(0.1);
BENCHMARK_CAPTURE(FrameLevelSelect, still, false)
    ->Name("frame/levelselect")
    ->Repetitions(10)
    ->MinTime(0.1);
BENCHMARK_CAPTURE(FrameLevelSelect, scrolling, true)
    ->Name("frame/levelselect_scroll")
    ->Repetitions(10)
    ->MinTime(0.1);

}  // namespace
}  // namespace bench

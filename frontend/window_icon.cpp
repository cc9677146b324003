/*
 * Enlarges the built-in character picture into opaque colour words, one legend lookup per pixel,
 * and hands them to SDL as the window's icon. Without SDL the pixels can still be made, but
 * setting the icon does nothing.
 */
#include "frontend/window_icon.h"

#include <cstring>

#include "frontend/window_icon_art.h"

#ifdef QBX_HAVE_SDL
#include <SDL.h>
#endif

namespace frontend {

std::vector<uint32_t> WindowIconPixels(int factor) {
    const int size = kIconArtSize * factor;
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0);
    for (int y = 0; y < size; ++y) {
        // Dividing by factor repeats the art: at factor 2, rows 0 and 1 both read art row 0.
        const char* row = kIconArtRows[y / factor];
        for (int x = 0; x < size; ++x) {
            const char* at = std::strchr(kIconArtLegend, row[x / factor]);
            if (at == nullptr) continue;  // cannot happen for a generated header
            pixels[static_cast<size_t>(y) * size + x] =
                0xFF000000u | kIconArtColours[at - kIconArtLegend];
        }
    }
    return pixels;
}

#ifdef QBX_HAVE_SDL
void SetWindowIcon(SDL_Window* window) {
    const int factor = 2;
    std::vector<uint32_t> pixels = WindowIconPixels(factor);
    const int size = kIconArtSize * factor;
    // The surface borrows the vector's memory, so pixels must outlive it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), size, size, 32,
                                                              size * 4, SDL_PIXELFORMAT_ARGB8888);
    // Without an icon the window still works: nothing to say.
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
#else
void SetWindowIcon(SDL_Window*) {}
#endif

}  // namespace frontend

// The window's icon: the picture of art/icons/, built into the program so
// that it needs no file at run time.
#ifndef QBX_FRONTEND_WINDOW_ICON_H
#define QBX_FRONTEND_WINDOW_ICON_H

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace frontend {

// The icon at `factor` times its 32 pixels, as 0xAARRGGBB words, rows top
// down; kIconArtSize * factor square.
std::vector<uint32_t> WindowIconPixels(int factor);

// Gives the window that icon (64 pixels: window managers scale it down).
// Without SDL it does nothing.
void SetWindowIcon(SDL_Window* window);

}  // namespace frontend

#endif

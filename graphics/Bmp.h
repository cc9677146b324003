// BMP image loading.
#ifndef QBX_GRAPHICS_BMP_H
#define QBX_GRAPHICS_BMP_H

#include "graphics/Window.h"

// 1 when the file was loaded, 0 when it was refused (the Window and the
// palette are then unchanged).
int LoadBMP(const char* path, Window* window, Palette* palette, int replace);

#endif

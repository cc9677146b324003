// The double-buffered LCD.
#ifndef QBX_GRAPHICS_DISPLAY_H
#define QBX_GRAPHICS_DISPLAY_H

#include <cstdint>

#include "graphics/Window.h"
#include "shell/CameraServices.h"

enum DisplayMode : int32_t { SingleBuffered = 1, DoubleBuffered = 2 };

enum { kLCDWidth = kCamLcdWidth, kLCDHeight = kCamLcdHeight };

// The Window the next frame is drawn into.
extern Window* backBuffer;

class Display {
public:
    static void SetupDisplay(DisplayMode mode, int unused);
    static void SwapBuffers();

    // For tests and the host: the Window on the LCD and the current mode.
    static Window* FrontBuffer();
    static DisplayMode Mode();
};

#endif

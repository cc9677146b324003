// The window front end (SDL2): the LCD at a whole scale with the camera's
// buttons round it; keyboard, mouse and game controllers as the camera's keys.
#ifndef QBX_FRONTEND_WINDOW_H
#define QBX_FRONTEND_WINDOW_H

#include <cstdint>
#include <functional>

#include "frontend/options.h"
#include "frontend/session.h"

namespace frontend {

// False when this build has no window.
bool WindowAvailable();

// Called at every tick before the window reads its input; tests drive
// devices from it (a virtual game controller) in the window's own process.
using WindowTickHook = std::function<void(uint32_t tick)>;

// Runs the game in a window; returns the run's status (1 when the window
// cannot be opened, with a message).
int RunWindow(const Options& options, Session* session, void (*startEntry)(),
              const WindowTickHook& testHook = WindowTickHook());

}  // namespace frontend

#endif

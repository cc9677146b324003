// The window front end (SDL2): the LCD at an integer scale, the keyboard as
// the camera's keys.
#ifndef QBX_FRONTEND_WINDOW_H
#define QBX_FRONTEND_WINDOW_H

#include "frontend/options.h"
#include "frontend/session.h"

namespace frontend {

// False when this build has no window.
bool WindowAvailable();

// Runs the game in a window; returns the run's status (1 when the window
// cannot be opened, with a message).
int RunWindow(const Options& options, Session* session, void (*startEntry)());

}  // namespace frontend

#endif

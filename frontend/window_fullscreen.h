// Full screen for the window: F11 or Alt+Enter toggles it, --fullscreen
// starts so. The picture keeps whole pixels: the largest whole scale that
// fits the screen, centred, the rest black.
#ifndef QBX_FRONTEND_WINDOW_FULLSCREEN_H
#define QBX_FRONTEND_WINDOW_FULLSCREEN_H

#ifdef QBX_HAVE_SDL
#include <SDL.h>

namespace frontend {

// Whether a key press is the full-screen toggle rather than a camera key.
bool IsFullscreenKey(const SDL_Keysym& key);

// Into the desktop's full screen or back to the window it was; false (with
// SDL's reason in SDL_GetError) when the display refuses.
bool SetFullscreen(SDL_Window* window, bool on);

}  // namespace frontend

#endif

#endif

#include "frontend/window_fullscreen.h"

#ifdef QBX_HAVE_SDL

namespace frontend {

bool IsFullscreenKey(const SDL_Keysym& key) {
    if (key.sym == SDLK_F11) return true;
    // Alt+Enter never reaches the game, so it cannot choose in the list.
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
}

bool SetFullscreen(SDL_Window* window, bool on) {
    // The desktop's own mode: no mode switch, and the renderer's logical
    // size with whole scaling does the letterboxing.
    return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

}  // namespace frontend

#endif

// Start-up of the game: the shared font, the completion archive and the
// first screen.
#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "graphics/Window.h"
#include "graphics/Requester.h"

Window* Quibrox::charSet = nullptr;
Palette* Quibrox::charPal = nullptr;

void Quibrox::Startup() {
    charSet = new Window();
    charPal = new Palette(0);
    // A font that does not load leaves a window of width 0: the requesters
    // then show their colours without text, and the game still runs.
    charSet->LoadBMP(QBX_FONT_PATH, charPal, 1);
    SetRequesterFont(charSet, charPal);
    LoadLevelArchive();
    LevelSelect::Startup();
}

// The level select screen.
#ifndef QBX_GAME_LEVELSELECT_H
#define QBX_GAME_LEVELSELECT_H

#include <cstdint>

#include "game/Quibrox.h"
#include "graphics/CellMap.h"
#include "graphics/Window.h"

// Runs the level list as one task over shared static state: Startup has Setup build the list, then
// spawns Task, which polls the keys and draws frames until done is set.
struct CursorPosition {
    int32_t x;
    int32_t y;
};

class LevelSelect {
public:
    static int32_t taskID;
    static CellMap* levelListCells;
    static CursorPosition cursor;
    static Rect cursorLimits;
    // The cell value the mark replaced, meaningful only while cursorIsVisible is 1; HideCursor
    // writes it back.
    static uint16_t underCursor;
    static uint8_t cursorIsVisible;
    static uint8_t done;
    static uint8_t noFiles;
    // Tick the preview waits for; a cursor key moves it 60 ticks on even at the list's end.
    static uint32_t waitUntil;
    static uint8_t backgroundHidden;
    static uint8_t badFile;
    static Level level;

    static void Startup();
    static void Setup();
    static void Task();
    static void DrawFrame();
    static int MoveCursor(int x, int y);
    static void HideCursor();
    static void ShowCursor();
    static void ResetDelay();
    static void RethinkBackground();
    static void BuildNewBackground(LevelSetDescription* description);
    static void RenderBackground();
    static void CursorUpCallback(void*, int);
    static void CursorDownCallback(void*, int);
    // Lifts the mark before gameplay starts and puts it back only if StartupGameplay returns 0.
    static void MakeSelectionCallback(void*, int);
    static void PowerOffCallback(void*, int);
};

#endif

// The gameplay screen: one chosen level, played until it is solved or left.
#include <cstring>

#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "graphics/Display.h"
#include "graphics/Requester.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"
#include "shell/SmartKey.h"

uint8_t Quibrox::done = 0;
int32_t Quibrox::taskID = 0;

namespace {

// Context of the game's key callbacks; they ignore it.
Quibrox quibrox;

enum { kGameplaySeekSpeed = 4, kHelpColour = 100, kSolvedBrightness = 26214 };

const char* const kHelpText[] = {
    "",
    "     QUIBROX V1.0 - HOW TO PLAY",
    "     --------------------------",
    "",
    "OBJECT: To move all the boxes into",
    "        the area marked with X's.",
    "- You may only push boxes, and only",
    "  one box at a time.  You may push",
    "  (but not pull) boxes.",
    "- The Left Softkey can be used to",
    "  undo moves.",
    "- The MENU key can be used to see",
    "  help or switch to a new level.",
    "",
    "ABOUT",
    "Quibrox: a box-pushing puzzle",
    "for the camera; see the README",
    "of the project's repository.",
    "",
    "---------------------------------",
    "You may abandon the current game",
    "and choose a new level.",
    "What do you wish to do?",
    nullptr,
};

// x that centres a text of 8-pixel characters on the back buffer.
int CentredX(const char* text) {
    return backBuffer->width / 2 - 4 * static_cast<int>(std::strlen(text));
}

}  // namespace

int Quibrox::SetupCurrentLevel() {
    if (levelList == nullptr || currentLevelIndex < 0 || currentLevelIndex >= levelListCount) {
        return 0;
    }
    LevelSetDescription description = levelList[currentLevelIndex];
    return level.LoadLevel(&description, 0);
}

int Quibrox::StartupGameplay() {
    if (SetupCurrentLevel() == 0) return 0;
    taskID = taskSpawn(QBX_GAMEPLAY_TASK, kTaskPriority, kTaskOptions, kTaskStackSize, GameplayTask,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    nTasks++;
    return 1;
}

void Quibrox::GameplayTask() {
    // Both frames black, so a map smaller than the screen sits on black.
    backBuffer->Fill(RGB2YCC(0));
    Display::SwapBuffers();
    backBuffer->Fill(RGB2YCC(0));
    level.cellMap->SetSeekSpeed(kGameplaySeekSpeed);
    moveArchive.nMoves = 0;
    level.solved = 0;
    IdleAnimReset();
    done = 0;

    SmartKey keys[kButtonCount];
    struct Binding {
        Button key;
        KeyCallback press;
        KeyCallback repeat;
    };
    const Binding bindings[] = {
        {kButtonDown, CursorDownCallback, CursorDownCallback},
        {kButtonUp, CursorUpCallback, CursorUpCallback},
        {kButtonLeft, CursorLeftCallback, CursorLeftCallback},
        {kButtonRight, CursorRightCallback, CursorRightCallback},
        {kButtonSoftLeft, UndoCallback, UndoCallback},
        {kButtonPower, PowerOffCallback, nullptr},
        {kButtonMenu, SelectLevelCallback, nullptr},
    };
    for (const Binding& b : bindings) {
        keys[b.key].Setup(b.key, 4, 0, b.press, b.repeat, nullptr, &quibrox, 0);
    }
    // Power already down means the input task has ended and the key can
    // never be seen pressed again: shut down as the press would.
    if (button[kButtonPower]) PowerOffCallback(&quibrox, 0);

    uint8_t archived = 0;
    while (!done) {
        taskDelay(5);
        for (SmartKey& key : keys) key.Update();
        IdleAnimUpdate();
        CellMap* map = level.cellMap;
        map->SeekToMapOffset(level.player->x - map->viewportWidth / 2,
                             level.player->y - map->viewportHeight / 2);
        if (!level.solved) {
            map->RenderThroughViewportTo(backBuffer);
            level.playfield->RenderThroughCellMapViewportTo(map, backBuffer);
        } else {
            if (!archived) {
                AddToLevelArchive(&level.description);
                archived = 1;
            }
            // Drawn and dimmed band by band: the same frame as drawing it
            // whole and then dimming it, for about half a pass less memory.
            level.playfield->RenderDimmedThroughCellMapViewportTo(map, backBuffer,
                                                                  kSolvedBrightness);
            backBuffer->Write8Textf(charSet, charPal, CentredX("Level Solved!"), 96,
                                    "Level Solved!");
            backBuffer->Write8Textf(charSet, charPal, CentredX("Press MENU"), 112, "Press MENU");
        }
        Display::SwapBuffers();
    }
    // Whoever set done has already uncounted this task.
    taskDelete(taskID);
}

void Quibrox::SelectLevelCallback(void*, int) {
    if (level.solved) {
        ReturnToLevelSelect();
        return;
    }
    const int answer =
        ShowRequester(kHelpColour, "HELP / Abandon game", kHelpText, "New Level", "Keep Playing");
    if (answer == kRequesterRight) return;
    ReturnToLevelSelect();
}

void Quibrox::ReturnToLevelSelect() {
    // The next screen is counted before this one is uncounted, so the
    // count never touches 0 during the hand-over.
    LevelSelect::Startup();
    nTasks--;
    taskDelete(taskID);
    done = 1;
}

void Quibrox::PowerOffCallback(void*, int) {
    nTasks--;
    taskDelete(taskID);
    done = 1;
}

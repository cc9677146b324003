// The game: level files, the catalogue, the completion archive, the rules of
// play, the idle animation and the gameplay screen.
#ifndef QBX_GAME_QUIBROX_H
#define QBX_GAME_QUIBROX_H

#include <cstddef>
#include <cstdint>

#include "graphics/CellMap.h"
#include "graphics/Window.h"
#include "graphics/Playfield.h"

// Names one level of one level file. The first 14 bytes are an archive
// record.
struct LevelSetDescription {
    char fileName[13];
    uint8_t levelIndex;
    char displayName[20];
};
static_assert(sizeof(LevelSetDescription) == 34, "LevelSetDescription is 34 bytes");
static_assert(offsetof(LevelSetDescription, levelIndex) == 13, "LevelSetDescription layout");
static_assert(offsetof(LevelSetDescription, displayName) == 14, "LevelSetDescription layout");

// One solved level, as stored in the archive file.
struct LevelArchiveRecord {
    char fileName[13];
    uint8_t levelIndex;
};
static_assert(sizeof(LevelArchiveRecord) == 14, "LevelArchiveRecord is 14 bytes");
static_assert(offsetof(LevelArchiveRecord, levelIndex) == 13, "LevelArchiveRecord layout");

// Game cell codes; also indices of the cell images.
enum {
    kCellWall = 0,
    kCellFloor = 1,
    kImageBox = 2,
    kCellGoal = 3,
    kImagePlayer = 4,
    kImageIdle1 = 5,
    kImageIdle2 = 6,
    kImageBoxOnGoal = 7,
    kCellOutside = 8
};

// Camera paths of the game's files.
#define QBX_SYSTEM_FOLDER "/B/system/"
#define QBX_FONT_PATH "/B/system/qbxfont8.bmp"
#define QBX_CELLS_PATH "/B/system/qbxcel16.bmp"
#define QBX_ARCHIVE_PATH "/B/system/qbxlevel.dat"

// Names of the screens' tasks; a host tells by them which screen shows.
#define QBX_LEVEL_LIST_TASK "lvlSel"
#define QBX_GAMEPLAY_TASK "gameplay"

// Limits of the level text format.
enum { kMaxLevelSize = 255, kLineBufferSize = 256, kPathBufferSize = 256 };

struct Level {
    CellMap* cellMap;
    Playfield* playfield;
    Sprite* player;
    uint8_t solved;
    LevelSetDescription description;

    int LoadLevel(LevelSetDescription* description, int preview);
    static int AsciiToCellIndex(char c);
    void FloodFillFloor(int x, int y);
};

// 1 when the NUL-terminated line is a level row.
int IsLineOfQuibroxLevel(const char* line);

enum Direction : int32_t { DirUp = 0, DirDown = 1, DirLeft = 2, DirRight = 3 };

struct MoveArchive {
    uint8_t* moves;
    int32_t nMoves;
    int32_t maxMoves;
};

struct IdleRecord {
    uint32_t nextTick;
    uint8_t frame;
    uint8_t countdown;
};

// The level list.
extern LevelSetDescription* levelList;
extern uint16_t levelListCount;
extern uint16_t maxLevelListCount;
extern int32_t currentLevelIndex;

class Quibrox {
public:
    // start-up
    static Window* charSet;
    static Palette* charPal;
    static void Startup();

    // level files
    static int CountNumberOfLevelsIn(const char* fileName);

    // catalogue
    static void CreateLevelList();

    // completion archive
    static LevelArchiveRecord* levelArchive;
    static int32_t nLevelsCompleted;
    static int32_t maxLevelsCompleted;
    static void LoadLevelArchive();
    static int CheckIfLevelCompleted(LevelSetDescription* description);
    static void AddToLevelArchive(LevelSetDescription* description);
    static void SaveLevelArchive();
    // Joins to memory the records that another program sharing the card
    // saved since (the card's records that memory lacks), as a save does.
    static void TakeInCardArchive();

    // rules of play
    static Level level;
    static MoveArchive moveArchive;
    static void MovePlayer(Direction direction);
    static int IsCellOccupied(int x, int y);
    static void CursorUpCallback(void*, int);
    static void CursorDownCallback(void*, int);
    static void CursorLeftCallback(void*, int);
    static void CursorRightCallback(void*, int);
    static void UndoCallback(void*, int);

    // idle animation
    static IdleRecord idle;
    static void IdleAnimReset();
    static void IdleAnimUpdate();

    // gameplay screen
    static uint8_t done;
    static int32_t taskID;
    static int SetupCurrentLevel();
    static int StartupGameplay();
    static void GameplayTask();
    static void SelectLevelCallback(void*, int);
    static void ReturnToLevelSelect();
    static void PowerOffCallback(void*, int);
};

#endif

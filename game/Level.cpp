// Level files: which lines are level rows, how many levels a file holds, and
// the loader that builds one level into a cell map with its sprites.
#include <cstdlib>
#include <cstring>

#include "game/CellImage.h"
#include "game/LevelText.h"
#include "game/Moves.h"
#include "game/Quibrox.h"
#include "graphics/Display.h"
#include "graphics/Requester.h"

Level Quibrox::level;

namespace {

const uint32_t kLoadErrorColour = 0x640000;
const int kRowListStep = 8;

// The rows of the level being collected. Rows past the most a level may
// have are counted but not kept: such a level fails the size check anyway.
struct RowList {
    char** rows;
    int nStored;
    int maxRows;
    int nRows;
    uint32_t width;

    void Append(const LevelLine& line) {
        if (line.length > width) width = line.length;
        ++nRows;
        if (nStored >= kMaxLevelSize) return;
        if (nStored >= maxRows) {
            int grown = maxRows + kRowListStep;
            void* more = std::realloc(rows, sizeof(char*) * static_cast<size_t>(grown));
            if (more == nullptr) return;
            rows = static_cast<char**>(more);
            maxRows = grown;
        }
        size_t n = std::strlen(line.text);
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (copy == nullptr) return;
        std::memcpy(copy, line.text, n + 1);
        rows[nStored++] = copy;
    }

    // Drops the rows; the list keeps its capacity for the next level.
    void Clear() {
        for (int i = 0; i < nStored; ++i) std::free(rows[i]);
        nStored = 0;
        nRows = 0;
        width = 0;
    }

    void Free() {
        Clear();
        std::free(rows);
        rows = nullptr;
        maxRows = 0;
    }
};

// Collects the rows of level n (0-based) of text; none when the file has n
// or fewer levels.
void CollectLevel(LevelText* text, int n, RowList* rows) {
    int levelCounter = 0;
    int inLevel = 0;
    LevelLine line;
    while (text->NextLine(&line)) {
        if (IsLevelRowText(line.start, line.length)) {
            if (!inLevel) {
                inLevel = 1;
                rows->Clear();
            }
            rows->Append(line);
        } else if (inLevel) {
            inLevel = 0;
            if (levelCounter == n) return;
            ++levelCounter;
            rows->Clear();
        }
    }
    if (inLevel && levelCounter != n) rows->Clear();
}

// Error requesters are the game's only way to tell the user; the preview
// stays silent.
void ReportLoadError(int preview, const char* title, const char* const* lines,
                     const char* leftLabel) {
    if (!preview) ShowRequester(kLoadErrorColour, title, lines, leftLabel, "CANCEL");
}

// Flood fill with an explicit stack: an open 255 x 255 level has 65,025
// connected cells, far deeper than a task's stack could recurse. Each cell
// is pushed at most once: outside cells turn to floor when pushed and so
// stop qualifying, goals are marked in seen and keep their code.
struct FloorFill {
    CellMap* map;
    int width;
    int height;
    uint8_t* seen;
    int32_t* stack;
    int32_t nStacked;

    int Begin(CellMap* m) {
        map = m;
        width = m->cells.width;
        height = m->cells.height;
        size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        seen = static_cast<uint8_t*>(std::calloc(n > 0 ? n : 1, 1));
        stack = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (n > 0 ? n : 1)));
        nStacked = 0;
        return seen != nullptr && stack != nullptr;
    }

    void Visit(int x, int y) {
        if (x < 0 || x >= width || y < 0 || y >= height) return;
        int32_t i = y * width + x;
        if (seen[i]) return;
        uint16_t code = map->ReadFromCell(x, y);
        if (code == kCellOutside) {
            map->WriteToCell(x, y, static_cast<uint16_t>(kCellFloor));
        } else if (code != kCellGoal) {
            return;
        }
        seen[i] = 1;
        stack[nStacked++] = i;
    }

    void VisitNeighbours(int x, int y) {
        Visit(x + 1, y);
        Visit(x - 1, y);
        Visit(x, y + 1);
        Visit(x, y - 1);
    }

    void Run() {
        while (nStacked > 0) {
            int32_t i = stack[--nStacked];
            VisitNeighbours(i % width, i / width);
        }
    }

    void End() {
        std::free(seen);
        std::free(stack);
    }
};

// The fill from the four neighbours of (x, y), as the fill from the
// player's cell starts. 0 when there was no memory for it; nothing is
// filled then.
int FillFloor(CellMap* map, int x, int y) {
    FloorFill fill = {};
    const int ok = map != nullptr && fill.Begin(map);
    if (ok) {
        fill.VisitNeighbours(x, y);
        fill.Run();
    }
    fill.End();
    return ok;
}

}  // namespace

int IsLineOfQuibroxLevel(const char* line) { return IsLevelRowText(line, std::strlen(line)); }

int Quibrox::CountNumberOfLevelsIn(const char* fileName) {
    char path[kPathBufferSize];
    LevelText text = {};
    if (!BuildLevelPath(path, fileName, kPathBufferSize) || !text.ReadFile(path)) return 0;
    int count = 0;
    int inLevel = 0;
    int nRows = 0;
    // Counting needs only each line's characters, not a copy of it.
    const char* start = nullptr;
    uint32_t length = 0;
    while (text.NextSpan(&start, &length)) {
        if (IsLevelRowText(start, length)) {
            inLevel = 1;
            ++nRows;
        } else if (inLevel) {
            inLevel = 0;
            if (nRows >= 1) {
                ++count;
                nRows = 0;
            }
        }
    }
    if (inLevel && nRows >= 1) ++count;
    text.Release();
    return count;
}

int Level::AsciiToCellIndex(char c) {
    switch (c) {
    case '#': return kCellWall;
    case '*':
    case '+':
    case '.': return kCellGoal;
    default: return kCellOutside;
    }
}

int Level::LoadLevel(LevelSetDescription* newDescription, int preview) {
    // The rules of play count this level's goals afresh.
    ForgetGoalCount();
    delete cellMap;
    cellMap = nullptr;
    delete playfield;
    playfield = nullptr;
    player = nullptr;
    // memmove: the caller may pass this level's own description.
    std::memmove(&description, newDescription, sizeof description);

    char path[kPathBufferSize];
    LevelText text = {};
    if (!BuildLevelPath(path, description.fileName, sizeof description.fileName) ||
        !text.ReadFile(path)) {
        const char* lines[] = {"Unable to open file", path, "for reading!", nullptr};
        ReportLoadError(preview, "Quibrox Load Error", lines, "OK");
        return 0;
    }
    RowList rows = {};
    CollectLevel(&text, description.levelIndex, &rows);
    text.Release();

    if (rows.width < 1 || rows.width > kMaxLevelSize || rows.nRows < 1 ||
        rows.nRows > kMaxLevelSize || rows.nStored != rows.nRows) {
        rows.Free();
        const char* lines[] = {"Level Has Bad Dimentions!",
                               path,
                               "Also could mean...",
                               "- Not a Quibrox .QBL file",
                               "- Level is larger than 256x256",
                               nullptr};
        ReportLoadError(preview, "Level Parse Error", lines, nullptr);
        return 0;
    }

    int width = static_cast<int>(rows.width);
    int height = rows.nRows;
    int cellSize = preview ? 8 : 16;
    cellMap = new CellMap(width, height, 8, 8);
    if (cellMap->cells.width != width || cellMap->cells.height != height) {
        // No memory for the cell grid. Running out of memory is not
        // reported: the load just fails.
        delete cellMap;
        cellMap = nullptr;
        rows.Free();
        return 0;
    }
    // Without a display (a tool checking levels) the viewport is laid out
    // for the camera's screen.
    int screenWidth = backBuffer != nullptr ? backBuffer->width : kLCDWidth;
    int screenHeight = backBuffer != nullptr ? backBuffer->height : kLCDHeight;
    cellMap->SetupViewport(0, 0, screenWidth, screenHeight, cellSize, 0, 1, 1);
    cellMap->cells.Fill(static_cast<uint16_t>(kCellOutside));
    cellMap->LoadCellImages(QBX_CELLS_PATH);
    if (preview) cellMap->cellImages.ScaleToHalfSize();
    playfield = new Playfield;

    for (int k = 0; k < height; ++k) {
        const char* row = rows.rows[k];
        for (int l = 0; row[l] != '\0'; ++l) {
            char c = row[l];
            if (c == '$' || c == '*') {
                NewCellImageSprite(playfield, cellMap, c == '$' ? kImageBox : kImageBoxOnGoal,
                                   l * cellSize, k * cellSize);
            } else if ((c == '@' || c == '+') && player == nullptr) {
                player = NewCellImageSprite(playfield, cellMap, kImagePlayer, l * cellSize,
                                            k * cellSize);
            }
            cellMap->WriteToCell(l, k, static_cast<uint16_t>(AsciiToCellIndex(c)));
        }
    }
    rows.Free();

    if (player == nullptr) {
        delete cellMap;
        cellMap = nullptr;
        delete playfield;
        playfield = nullptr;
        const char* lines[] = {"Level Has No Starting Point!", path,
                               "- Use a @ to mark starting position", nullptr};
        ReportLoadError(preview, "Level Parse Error", lines, nullptr);
        return 0;
    }
    if (!FillFloor(cellMap, player->x / cellSize, player->y / cellSize)) {
        // Unfilled, the floor could not be told from the outside: no level
        // rather than a wrong one (out of memory, not reported).
        delete cellMap;
        cellMap = nullptr;
        delete playfield;
        playfield = nullptr;
        player = nullptr;
        return 0;
    }
    return 1;
}

void Level::FloodFillFloor(int x, int y) { FillFloor(cellMap, x, y); }

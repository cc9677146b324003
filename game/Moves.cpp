// The rules of play: steps, pushes, the end-of-level test, the move record
// and undo, all on the game's level.
#include <cstdlib>

#include "game/Moves.h"

#include "game/CellImage.h"
#include "game/Quibrox.h"

MoveArchive Quibrox::moveArchive;

namespace {

const uint8_t kMovePushed = 0x80;
const uint8_t kMoveDirectionMask = 0x03;
const int32_t kMoveRecordStep = 16;

void DirectionOffset(int direction, int cellSize, int* dx, int* dy) {
    *dx = 0;
    *dy = 0;
    switch (direction) {
    case DirUp: *dy = -cellSize; break;
    case DirDown: *dy = cellSize; break;
    case DirLeft: *dx = -cellSize; break;
    case DirRight: *dx = cellSize; break;
    default: break;
    }
}

// A map-pixel point the player or a box may stand on: inside the map and
// not a wall.
int IsFreeCell(CellMap* map, int x, int y) {
    int cs = map->cellSize;
    if (x < 0 || y < 0 || x >= map->cells.width * cs || y >= map->cells.height * cs) return 0;
    return !Quibrox::IsCellOccupied(x / cs, y / cs);
}

void ShowBoxImageFor(Sprite* box, CellMap* map, int column, int row) {
    int onGoal = map->ReadFromCell(column, row) == kCellGoal;
    ShowCellImage(box, map, onGoal ? kImageBoxOnGoal : kImageBox);
}

// Room for one more move byte. Checked before anything moves: a move that
// happened but could not be recorded would make every later undo walk from
// the wrong place.
int ReserveMove(MoveArchive* archive) {
    if (archive->nMoves < archive->maxMoves) return 1;
    int32_t grown = archive->maxMoves + kMoveRecordStep;
    void* more = std::realloc(archive->moves, static_cast<size_t>(grown));
    if (more == nullptr) return 0;
    archive->moves = static_cast<uint8_t*>(more);
    archive->maxMoves = grown;
    return 1;
}

// 1 when the cell at map pixel (x, y) is a goal holding a box: the first
// sprite at its corner is there and is not the player.
int CoveredGoal(const Level& level, int64_t x, int64_t y) {
    CellMap* map = level.cellMap;
    const int cs = map->cellSize;
    if (cs <= 0 || x < 0 || y < 0 || x % cs != 0 || y % cs != 0) return 0;
    const int64_t column = x / cs;
    const int64_t row = y / cs;
    if (column >= map->cells.width || row >= map->cells.height) return 0;
    if (map->ReadFromCell(static_cast<int>(column), static_cast<int>(row)) != kCellGoal) return 0;
    Sprite* s = level.playfield->FindSpriteAt(static_cast<int>(x), static_cast<int>(y));
    return s != nullptr && s != level.player ? 1 : 0;
}

// Goals that hold no box, kept from one move to the next: a move changes
// only the cells its sprites leave and enter, so the end-of-level test need
// not look at every goal of a big level after each push. Counted afresh for
// each loaded level (ForgetGoalCount) and whenever the level is not the one
// counted.
struct GoalCount {
    const CellMap* map;
    const Playfield* playfield;
    const Sprite* player;
    int32_t open;
    bool valid;

    bool Counts(const Level& level) const {
        return valid && map == level.cellMap && playfield == level.playfield &&
               player == level.player;
    }

    void CountAll(const Level& level) {
        CellMap* m = level.cellMap;
        const int cs = m->cellSize;
        open = 0;
        for (int row = 0; row < m->cells.height; ++row) {
            for (int column = 0; column < m->cells.width; ++column) {
                if (m->ReadFromCell(column, row) != kCellGoal) continue;
                open += 1 - CoveredGoal(level, static_cast<int64_t>(column) * cs,
                                        static_cast<int64_t>(row) * cs);
            }
        }
        map = level.cellMap;
        playfield = level.playfield;
        player = level.player;
        valid = true;
    }
};

GoalCount goalCount = {nullptr, nullptr, nullptr, 0, false};

// The places a move's sprites leave and enter, and how many of them are
// covered goals, taken before and after the move.
struct MoveCells {
    int64_t x[4];
    int64_t y[4];
    int n;

    void Add(int64_t px, int64_t py) {
        x[n] = px;
        y[n] = py;
        ++n;
    }

    int Covered(const Level& level) const {
        int covered = 0;
        for (int i = 0; i < n; ++i) {
            bool seen = false;
            for (int j = 0; j < i; ++j) seen = seen || (x[j] == x[i] && y[j] == y[i]);
            if (!seen) covered += CoveredGoal(level, x[i], y[i]);
        }
        return covered;
    }
};

// Brings the count past a move: covered is what the move's cells held
// before it.
void CountMove(const Level& level, const MoveCells& cells, int coveredBefore, bool counted) {
    if (counted)
        goalCount.open += coveredBefore - cells.Covered(level);
    else
        goalCount.CountAll(level);
}

}  // namespace

int Quibrox::IsCellOccupied(int x, int y) {
    CellMap* map = level.cellMap;
    // Outside the grid is as closed as a wall; the accessors would read past it.
    if (map == nullptr || x < 0 || y < 0 || x >= map->cells.width || y >= map->cells.height)
        return 1;
    return map->ReadFromCell(x, y) == kCellWall ? 1 : 0;
}

void Quibrox::MovePlayer(Direction direction) {
    IdleAnimReset();
    CellMap* map = level.cellMap;
    Sprite* player = level.player;
    if (map == nullptr || player == nullptr) return;
    int cs = map->cellSize;
    int dx;
    int dy;
    DirectionOffset(direction, cs, &dx, &dy);
    int nx = player->x + dx;
    int ny = player->y + dy;
    if (!IsFreeCell(map, nx, ny)) return;

    Sprite* box = level.playfield->FindSpriteAt(nx, ny);
    int bx = nx + dx;
    int by = ny + dy;
    if (box != nullptr &&
        (!IsFreeCell(map, bx, by) || level.playfield->FindSpriteAt(bx, by) != nullptr))
        return;
    if (!ReserveMove(&moveArchive)) return;

    MoveCells cells = {};
    cells.Add(player->x, player->y);
    cells.Add(nx, ny);
    if (box != nullptr) cells.Add(bx, by);
    const bool counted = goalCount.Counts(level);
    const int coveredBefore = counted ? cells.Covered(level) : 0;
    if (box != nullptr) {
        box->SetPosition(bx, by);
        ShowBoxImageFor(box, map, bx / cs, by / cs);
    }
    player->SetPosition(nx, ny);
    CountMove(level, cells, coveredBefore, counted);
    uint8_t move = static_cast<uint8_t>(direction & kMoveDirectionMask);
    if (box != nullptr) move = static_cast<uint8_t>(move | kMovePushed);
    moveArchive.moves[moveArchive.nMoves++] = move;

    // Every goal holds a box; the player on a goal does not cover it.
    if (box != nullptr) level.solved = goalCount.open == 0 ? 1 : 0;
}

void Quibrox::CursorUpCallback(void*, int) {
    if (!level.solved) MovePlayer(DirUp);
}

void Quibrox::CursorDownCallback(void*, int) {
    if (!level.solved) MovePlayer(DirDown);
}

void Quibrox::CursorLeftCallback(void*, int) {
    if (!level.solved) MovePlayer(DirLeft);
}

void Quibrox::CursorRightCallback(void*, int) {
    if (!level.solved) MovePlayer(DirRight);
}

void Quibrox::UndoCallback(void*, int) {
    if (level.solved) return;
    IdleAnimReset();
    CellMap* map = level.cellMap;
    Sprite* player = level.player;
    if (moveArchive.nMoves <= 0 || map == nullptr || player == nullptr) return;
    uint8_t move = moveArchive.moves[--moveArchive.nMoves];
    int cs = map->cellSize;
    int dx;
    int dy;
    DirectionOffset(move & kMoveDirectionMask, cs, &dx, &dy);
    int px = player->x;
    int py = player->y;
    Sprite* box = (move & kMovePushed) ? level.playfield->FindSpriteAt(px + dx, py + dy) : nullptr;
    MoveCells cells = {};
    cells.Add(px, py);
    cells.Add(static_cast<int64_t>(px) - dx, static_cast<int64_t>(py) - dy);
    if (box != nullptr) cells.Add(static_cast<int64_t>(px) + dx, static_cast<int64_t>(py) + dy);
    const bool counted = goalCount.Counts(level);
    const int coveredBefore = counted ? cells.Covered(level) : 0;
    if (box != nullptr) {
        box->SetPosition(px, py);
        ShowBoxImageFor(box, map, px / cs, py / cs);
    }
    player->SetPosition(px - dx, py - dy);
    CountMove(level, cells, coveredBefore, counted);
}

void ForgetGoalCount() { goalCount.valid = false; }

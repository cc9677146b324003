// The rules of play: steps, pushes, the end-of-level test, the move record
// and undo, all on the game's level.
#include <cstdlib>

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
    case DirUp:
        *dy = -cellSize;
        break;
    case DirDown:
        *dy = cellSize;
        break;
    case DirLeft:
        *dx = -cellSize;
        break;
    case DirRight:
        *dx = cellSize;
        break;
    default:
        break;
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

// Every goal holds a box; the player on a goal does not cover it.
int AllGoalsCovered(const Level& level) {
    CellMap* map = level.cellMap;
    int cs = map->cellSize;
    for (int row = 0; row < map->cells.height; ++row) {
        for (int column = 0; column < map->cells.width; ++column) {
            if (map->ReadFromCell(column, row) != kCellGoal) continue;
            Sprite* s = level.playfield->FindSpriteAt(column * cs, row * cs);
            if (s == nullptr || s == level.player) return 0;
        }
    }
    return 1;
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

    if (box != nullptr) {
        box->SetPosition(bx, by);
        ShowBoxImageFor(box, map, bx / cs, by / cs);
    }
    player->SetPosition(nx, ny);
    uint8_t move = static_cast<uint8_t>(direction & kMoveDirectionMask);
    if (box != nullptr) move = static_cast<uint8_t>(move | kMovePushed);
    moveArchive.moves[moveArchive.nMoves++] = move;

    if (box != nullptr) level.solved = static_cast<uint8_t>(AllGoalsCovered(level));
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
    if (move & kMovePushed) {
        Sprite* box = level.playfield->FindSpriteAt(px + dx, py + dy);
        if (box != nullptr) {
            box->SetPosition(px, py);
            ShowBoxImageFor(box, map, px / cs, py / cs);
        }
    }
    player->SetPosition(px - dx, py - dy);
}

// Shared pieces of the level, rules and idle tests: a card holding a small
// cell-image sheet of our own, level loads by name, and readable views of a
// loaded level (its cell codes and its sprites).
#ifndef QBX_TESTS_UNIT_LEVEL_FIXTURES_H
#define QBX_TESTS_UNIT_LEVEL_FIXTURES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "game/Quibrox.h"
#include "graphics/CellMap.h"
#include "graphics/Playfield.h"
#include "host/HostApi.h"
#include "sheet_fixtures.h"
#include "shell/CameraServices.h"
#include "temp_card.h"

namespace levelfix {

// Sheet layout: 4 images per row, 3 rows, so images 0..11 exist.
const int kSheetPerRow = 4;
const int kSheetRows = 3;
const int kSheetImages = kSheetPerRow * kSheetRows;

// One colour per image, far apart, none of them the magenta key. A white
// diagonal makes each picture's orientation and placement visible.
inline uint32_t ImageColour(int image) {
    static const uint32_t colours[kSheetImages] = {0x804020, 0x202020, 0xC08000, 0x2040C0,
                                                   0x00C000, 0x00FF80, 0x80FF00, 0xFF4000,
                                                   0x000000, 0x404040, 0x606060, 0x808080};
    return colours[image];
}

inline void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP sheet of cell images of edge cell: 24-bit, or 8-bit with one
// palette entry per image colour and one for white (the same picture).
inline std::vector<uint8_t> CellSheetBmp(int cell = 16, int bits = 24) {
    const bool paletted = bits == 8;
    const int nColours = paletted ? kSheetImages + 1 : 0;
    int w = cell * kSheetPerRow;
    int h = cell * kSheetRows;
    int rowBytes = ((paletted ? w : w * 3) + 3) & ~3;
    const uint32_t offset = static_cast<uint32_t>(54 + 4 * nColours);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutLE(out, static_cast<uint32_t>(offset + rowBytes * h), 4);
    PutLE(out, 0, 4);
    PutLE(out, offset, 4);
    PutLE(out, 40, 4);
    PutLE(out, static_cast<uint32_t>(w), 4);
    PutLE(out, static_cast<uint32_t>(h), 4);
    PutLE(out, 1, 2);
    PutLE(out, static_cast<uint32_t>(bits), 2);
    PutLE(out, 0, 4);
    PutLE(out, static_cast<uint32_t>(rowBytes * h), 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, static_cast<uint32_t>(nColours), 4);
    PutLE(out, 0, 4);
    for (int i = 0; i < nColours; ++i) PutLE(out, i < kSheetImages ? ImageColour(i) : 0xFFFFFF, 4);
    for (int y = h - 1; y >= 0; --y) {
        int written = 0;
        for (int x = 0; x < w; ++x) {
            int image = (y / cell) * kSheetPerRow + x / cell;
            const bool diagonal = x % cell == y % cell;
            if (paletted) {
                out.push_back(static_cast<uint8_t>(diagonal ? kSheetImages : image));
                written += 1;
                continue;
            }
            uint32_t rgb = diagonal ? 0xFFFFFF : ImageColour(image);
            out.push_back(static_cast<uint8_t>(rgb));
            out.push_back(static_cast<uint8_t>(rgb >> 8));
            out.push_back(static_cast<uint8_t>(rgb >> 16));
            written += 3;
        }
        for (int p = written; p < rowBytes; ++p) out.push_back(0);
    }
    return out;
}

// A card with the cell sheet in place.
class LevelCard : public TempCard {
public:
    LevelCard() { Write("qbxcel16.bmp", CellSheetBmp()); }
};

inline LevelSetDescription Desc(const char* fileName, int index) {
    LevelSetDescription d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.fileName, fileName, sizeof d.fileName - 1);
    d.levelIndex = static_cast<uint8_t>(index);
    std::strncpy(d.displayName, "test entry", sizeof d.displayName - 1);
    return d;
}

// Releases what a test loaded into a Level, as the next load would.
inline void Unload(Level* level) {
    delete level->cellMap;
    delete level->playfield;
    level->cellMap = nullptr;
    level->playfield = nullptr;
    level->player = nullptr;
}

// The level's cell codes, one string per row, a digit per cell.
inline std::vector<std::string> CodeRows(CellMap* map) {
    std::vector<std::string> rows;
    for (int r = 0; r < map->cells.height; ++r) {
        std::string row;
        for (int c = 0; c < map->cells.width; ++c) {
            uint16_t v = map->ReadFromCell(c, r);
            row += v < 10 ? static_cast<char>('0' + v) : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Which image of the map's sheet the sprite shows, found by comparing its
// picture with every image of the sheet pixel by pixel; -1 for none.
inline int ShownImage(Sprite* sprite, CellMap* map) {
    Window* pic = sprite->image;
    for (int i = 0; i < kSheetImages; ++i) {
        Rect r;
        map->GetImageCoordinatesOfCell(static_cast<uint16_t>(i), &r);
        if (pic->width != r.right - r.left + 1 || pic->height != r.bottom - r.top + 1) continue;
        bool same = true;
        for (int y = 0; same && y < pic->height; ++y) {
            for (int x = 0; same && x < pic->width; ++x) {
                same = fixtures::WordAt(pic, x, y) ==
                       fixtures::WordAt(&map->cellImages, r.left + x, r.top + y);
            }
        }
        if (same) return i;
    }
    return -1;
}

// A sprite as a test sees it: its picture and its place in cells.
struct SpriteAt {
    int image;
    int column;
    int row;
    bool operator==(const SpriteAt& o) const {
        return image == o.image && column == o.column && row == o.row;
    }
    bool operator<(const SpriteAt& o) const {
        return std::tie(row, column, image) < std::tie(o.row, o.column, o.image);
    }
};

inline std::ostream& operator<<(std::ostream& os, const SpriteAt& s) {
    return os << "{image " << s.image << " at " << s.column << "," << s.row << "}";
}

// Every sprite of the level in reading order; positions that are not whole
// cells show as column or row -1.
inline std::vector<SpriteAt> Sprites(const Level& level) {
    std::vector<SpriteAt> out;
    int cs = level.cellMap->cellSize;
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next) {
        int c = s->x % cs == 0 ? s->x / cs : -1;
        int r = s->y % cs == 0 ? s->y / cs : -1;
        out.push_back({ShownImage(s, level.cellMap), c, r});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs body on a task of the host kernel, so that it has a task's stack and
// virtual ticks; returns the run's status. The run ends when body returns.
inline std::function<void()>& TaskBody() {
    static std::function<void()> body;
    return body;
}

inline void TaskTrampoline() {
    TaskBody()();
    uint8_t id = 0;
    AMGetSelfAppID(&id);
    AMAppExit(id);
}

inline int RunOnTask(std::function<void()> body, host::RunConfig config = {}) {
    TaskBody() = std::move(body);
    if (config.maxTicks == 0) config.maxTicks = 1000000;
    int status = host::Run(&TaskTrampoline, config);
    TaskBody() = nullptr;
    return status;
}

}  // namespace levelfix

#endif

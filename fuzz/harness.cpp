#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "game/Quibrox.h"
#include "graphics/Bmp.h"
#include "graphics/Display.h"
#include "graphics/Requester.h"
#include "host/HostApi.h"
#include "host/KeyScript.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

void PrintAndAbort(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

FailureHandler failureHandler = PrintAndAbort;

fs::path cardRoot;
// The level reader's card lacks the cell sheet: every load would decode it
// again, which is the bitmap target's work and most of a load's cost.
fs::path readerCardRoot;
fs::path currentRoot;

void RemoveCards() {
    std::error_code ignored;
    if (!cardRoot.empty()) fs::remove_all(cardRoot, ignored);
    if (!readerCardRoot.empty()) fs::remove_all(readerCardRoot, ignored);
}

// Every input is written to the card and read back: on a disk folder the
// file system's flushing on each rewrite costs more than the reading.
fs::path TemporaryFolder() {
    const char* chosen = std::getenv("TMPDIR");
    if ((chosen == nullptr || *chosen == '\0') && access("/dev/shm", W_OK | X_OK) == 0 &&
        fs::is_directory("/dev/shm"))
        return "/dev/shm";
    return fs::temp_directory_path();
}

void UseCardAt(fs::path* root, bool withCells) {
    if (root->empty()) {
        std::string pattern = (TemporaryFolder() / "qbxfuzz-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            PrintAndAbort("a temporary card folder can be made", __FILE__, __LINE__);
        }
        if (cardRoot.empty() && readerCardRoot.empty()) std::atexit(RemoveCards);
        *root = name.data();
        fs::create_directories(*root / "system");
        const fs::path bundled = fs::path(QBX_SOURCE_DIR) / "card" / "system";
        for (const char* bitmap : {"qbxfont8.bmp", "qbxcel16.bmp"}) {
            if (!withCells && std::strcmp(bitmap, "qbxcel16.bmp") == 0) continue;
            fs::copy_file(bundled / bitmap, *root / "system" / bitmap);
        }
    }
    currentRoot = *root;
    host::SetCardDir(root->string());
    host::ClearFileFaults();
}

void UseCard() { UseCardAt(&cardRoot, true); }

void WriteCardFile(const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(currentRoot / "system" / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> ReadCardFile(const char* name) {
    std::ifstream in(currentRoot / "system" / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------ BMP

bool IsPaletted(DisplayDataType type) {
    return type == Indexed1 || type == Indexed4 || type == Indexed8;
}

const uint32_t kSentinelWord = 0x12345678u;

}  // namespace

uint32_t PixelAt(const Window& w, int x, int y) {
    const uint8_t* row = w.rowPointers[y];
    switch (w.dataType) {
    case Indexed1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case Indexed4: return (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0Fu;
    case Indexed8: return row[x];
    default: {
        uint32_t word;
        std::memcpy(&word, row + 4 * static_cast<size_t>(x), sizeof word);
        return word;
    }
    }
}

void UseCardFont() {
    static Window* font = nullptr;
    static Palette* colours = nullptr;
    if (font == nullptr) {
        font = new Window();
        colours = new Palette(0);
        font->LoadBMP(QBX_FONT_PATH, colours, 1);
    }
    SetRequesterFont(font, colours);
}

void SetFailureHandler(FailureHandler handler) {
    failureHandler = handler != nullptr ? handler : PrintAndAbort;
}

void Fail(const char* what, const char* file, int line) { failureHandler(what, file, line); }

const std::string& CardSystemFolder() {
    static std::string folder;
    UseCard();
    folder = (cardRoot / "system").string();
    return folder;
}

void CheckBmp(const uint8_t* data, size_t size) {
    UseCard();
    WriteCardFile("fuzz.bmp", data, size);
    const char* path = "/B/system/fuzz.bmp";

    // Reshaped to the file: a refusal leaves Window and palette untouched.
    Window picture;
    Palette colours(3);
    for (int i = 0; i < 3; ++i) colours.colours[i] = kSentinelWord + static_cast<uint32_t>(i);
    const int loaded = LoadBMP(path, &picture, &colours, 1);
    HARNESS_CHECK(loaded == 0 || loaded == 1);
    const bool paletted = loaded && IsPaletted(picture.dataType);
    if (!loaded) {
        HARNESS_CHECK(picture.width == 0 && picture.height == 0);
        HARNESS_CHECK(picture.body == nullptr && picture.rowPointers == nullptr);
        HARNESS_CHECK(colours.count == 3);
        for (int i = 0; i < colours.count; ++i)
            HARNESS_CHECK(colours.colours[i] == kSentinelWord + static_cast<uint32_t>(i));
    } else {
        HARNESS_CHECK(picture.width > 0 && picture.height > 0);
        HARNESS_CHECK(picture.body != nullptr && picture.rowPointers != nullptr);
        HARNESS_CHECK(picture.dataType == Indexed1 || picture.dataType == Indexed4 ||
                      picture.dataType == Indexed8 || picture.dataType == YCC32);
        if (paletted) {
            // Every index the picture holds has a colour.
            HARNESS_CHECK(colours.count > 0 && colours.colours != nullptr);
            bool indicesFit = true;
            for (int y = 0; y < picture.height && indicesFit; ++y)
                for (int x = 0; x < picture.width && indicesFit; ++x)
                    indicesFit = PixelAt(picture, x, y) < colours.count;
            HARNESS_CHECK(indicesFit);
        }
    }

    // Into an LCD Window of its own shape: the same file is taken or refused
    // alike, the part of the picture that fits shows the reshaped load's
    // colours, and every other pixel keeps what it held.
    const int kLcdW = 37;
    const int kLcdH = 23;
    Window lcd;
    lcd.ReplaceBody(0, 0, kLcdW, kLcdH, YCC32, 0, nullptr);
    lcd.Fill(kSentinelWord);
    const int intoLcd = LoadBMP(path, &lcd, nullptr, 0);
    HARNESS_CHECK(intoLcd == loaded);
    HARNESS_CHECK(lcd.width == kLcdW && lcd.height == kLcdH && lcd.dataType == YCC32);
    bool pixelsAgree = true;
    for (int y = 0; y < kLcdH && pixelsAgree; ++y) {
        for (int x = 0; x < kLcdW && pixelsAgree; ++x) {
            uint32_t expected = kSentinelWord;
            if (loaded && x < picture.width && y < picture.height) {
                const uint32_t stored = PixelAt(picture, x, y);
                expected = paletted ? colours.colours[stored] : stored;
            }
            pixelsAgree = PixelAt(lcd, x, y) == expected;
        }
    }
    HARNESS_CHECK(pixelsAgree);

    // A caller's palette gets the file's colours without reshaping, too.
    if (paletted) {
        Window small;
        small.ReplaceBody(0, 0, 2, 2, YCC32, 0, nullptr);
        Palette again(0);
        HARNESS_CHECK(LoadBMP(path, &small, &again, 0) == 1);
        HARNESS_CHECK(again.count == colours.count);
        for (int i = 0; i < again.count && i < colours.count; ++i)
            HARNESS_CHECK(again.colours[i] == colours.colours[i]);
    }
}

// ---------------------------------------------------------------- levels

namespace {

// What a load built, in cells, so that the game's 16-pixel and the
// preview's 8-pixel loads of one level compare.
struct LevelView {
    int loaded = 0;
    int width = 0;
    int height = 0;
    std::vector<uint16_t> codes;
    std::vector<std::pair<int, int>> sprites;  // cells, newest first
    std::pair<int, int> player;

    bool operator==(const LevelView& o) const {
        return loaded == o.loaded && width == o.width && height == o.height && codes == o.codes &&
               sprites == o.sprites && player == o.player;
    }
};

LevelView Capture(Level& level, int loaded, int cellSize, uint8_t levelIndex) {
    LevelView v;
    v.loaded = loaded;
    HARNESS_CHECK(loaded == 0 || loaded == 1);
    HARNESS_CHECK(level.description.levelIndex == levelIndex);
    if (!loaded) {
        HARNESS_CHECK(level.cellMap == nullptr && level.playfield == nullptr &&
                      level.player == nullptr);
        return v;
    }
    HARNESS_CHECK(level.cellMap != nullptr && level.playfield != nullptr &&
                  level.player != nullptr);
    if (level.cellMap == nullptr || level.playfield == nullptr || level.player == nullptr) return v;
    CellMap* map = level.cellMap;
    v.width = map->cells.width;
    v.height = map->cells.height;
    HARNESS_CHECK(v.width >= 1 && v.width <= kMaxLevelSize);
    HARNESS_CHECK(v.height >= 1 && v.height <= kMaxLevelSize);
    HARNESS_CHECK(map->cellSize == cellSize);
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) v.codes.push_back(map->ReadFromCell(x, y));
    bool codesKnown = true;
    bool fillComplete = true;
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            const uint16_t c = v.codes[static_cast<size_t>(y * v.width + x)];
            codesKnown = codesKnown &&
                         (c == kCellWall || c == kCellFloor || c == kCellGoal || c == kCellOutside);
            // Floor spreads to every outside neighbour, so none is left
            // next to it.
            if (c != kCellFloor) continue;
            const int dx[] = {1, -1, 0, 0};
            const int dy[] = {0, 0, 1, -1};
            for (int d = 0; d < 4; ++d) {
                const int nx = x + dx[d];
                const int ny = y + dy[d];
                if (nx < 0 || ny < 0 || nx >= v.width || ny >= v.height) continue;
                if (v.codes[static_cast<size_t>(ny * v.width + nx)] == kCellOutside)
                    fillComplete = false;
            }
        }
    }
    HARNESS_CHECK(codesKnown);
    HARNESS_CHECK(fillComplete);
    bool playerListed = false;
    bool spritesOnCells = true;
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next) {
        spritesOnCells = spritesOnCells && s->x % cellSize == 0 && s->y % cellSize == 0 &&
                         s->x >= 0 && s->y >= 0 && s->x / cellSize < v.width &&
                         s->y / cellSize < v.height;
        v.sprites.emplace_back(s->x / cellSize, s->y / cellSize);
        playerListed = playerListed || s == level.player;
    }
    HARNESS_CHECK(spritesOnCells);
    HARNESS_CHECK(playerListed);
    v.player = {level.player->x / cellSize, level.player->y / cellSize};
    const uint16_t under = v.codes[static_cast<size_t>(v.player.second * v.width + v.player.first)];
    HARNESS_CHECK(under != kCellWall);
    return v;
}

LevelSetDescription FuzzLevel(int index) {
    LevelSetDescription d;
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.fileName, sizeof d.fileName, "%s", "fuzz.qbl");
    d.levelIndex = static_cast<uint8_t>(index);
    return d;
}

Level previewLevel;

std::vector<std::pair<int, int>> SpritePositions(const Level& level) {
    std::vector<std::pair<int, int>> out;
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next)
        out.emplace_back(s->x, s->y);
    return out;
}

// Every sprite on a cell of the map that is no wall, and no two on one cell.
// Marks the sprites' cells in a grid of the map's size and clears them
// again, so that a level of thousands of boxes costs a pass over them per
// move, not one per pair.
std::vector<uint8_t> taken;

bool SpritesStandRight(const Level& level) {
    CellMap* map = level.cellMap;
    const int cs = map->cellSize;
    const size_t width = static_cast<size_t>(map->cells.width);
    const size_t height = static_cast<size_t>(map->cells.height);
    if (taken.size() != width * height) taken.assign(width * height, 0);
    auto cellOf = [&](const Sprite* s) {
        return static_cast<size_t>(s->y / cs) * width + static_cast<size_t>(s->x / cs);
    };
    bool right = true;
    for (Sprite* s = level.playfield->firstSprite; s != nullptr && right; s = s->next) {
        right = s->x >= 0 && s->y >= 0 && s->x % cs == 0 && s->y % cs == 0 &&
                static_cast<size_t>(s->x / cs) < width && static_cast<size_t>(s->y / cs) < height &&
                map->ReadFromCell(s->x / cs, s->y / cs) != kCellWall && taken[cellOf(s)] == 0;
        if (right) taken[cellOf(s)] = 1;
    }
    if (right) {
        for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next)
            taken[cellOf(s)] = 0;
    } else {
        taken.assign(width * height, 0);
    }
    return right;
}

// A walk over the game's level in the input's own bytes, then undone step
// by step: nothing leaves the map, enters a wall or stands on another
// sprite, and undoing every move brings every sprite back.
void PlayAndUndo(const uint8_t* moves, size_t n) {
    Level& level = Quibrox::level;
    const std::vector<std::pair<int, int>> start = SpritePositions(level);
    Quibrox::moveArchive.nMoves = 0;
    level.solved = 0;
    bool standRight = true;
    for (size_t i = 0; i < n && !level.solved; ++i) {
        Quibrox::MovePlayer(static_cast<Direction>(moves[i] & 3));
        standRight = standRight && SpritesStandRight(level);
    }
    HARNESS_CHECK(standRight);
    HARNESS_CHECK(Quibrox::moveArchive.nMoves >= 0 &&
                  static_cast<size_t>(Quibrox::moveArchive.nMoves) <= n);
    // A solved game takes no undo; the record can still be walked back.
    level.solved = 0;
    while (Quibrox::moveArchive.nMoves > 0) Quibrox::UndoCallback(nullptr, 0);
    HARNESS_CHECK(SpritePositions(level) == start);
}

// The game-mode half runs on the host kernel, since a failure there shows
// a requester, which waits for a key.
struct GameModeRun {
    const uint8_t* moves = nullptr;
    size_t nMoves = 0;
    std::vector<int> indices;
    std::vector<LevelView> views;
    int failures = 0;
    int redFrames = 0;
} gameRun;

const uint32_t kErrorColour = 0x640000;

void GameModeEntry() {
    // Once per process; later calls keep the frames.
    Display::SetupDisplay(DoubleBuffered, 0);
    UseCardFont();
    for (int index : gameRun.indices) {
        LevelSetDescription d = FuzzLevel(index);
        const int loaded = Quibrox::level.LoadLevel(&d, 0);
        if (!loaded) ++gameRun.failures;
        gameRun.views.push_back(Capture(Quibrox::level, loaded, 16, static_cast<uint8_t>(index)));
        if (loaded && gameRun.views.back().loaded) {
            // A loaded level must draw, whatever its shape, and play.
            Quibrox::level.cellMap->RenderThroughViewportTo(backBuffer);
            Quibrox::level.playfield->RenderThroughCellMapViewportTo(Quibrox::level.cellMap,
                                                                     backBuffer);
            PlayAndUndo(gameRun.moves, gameRun.nMoves);
        }
    }
    AMAppExit(0);
}

// Which levels of a file an input has loaded.
enum class Levels {
    kPicked,      // the one the input's first byte picks
    kPickedLast,  // that one and the one past the last
    kEvery,       // those, the first two, the last and the first byte's own number
};

// The reader's part: counted, and the chosen levels loaded for the
// preview. Sets the indices tried and what each built.
void ReadLevelFile(const uint8_t* data, size_t size, Levels levels, std::vector<int>* tried,
                   std::vector<LevelView>* built) {
    WriteCardFile("fuzz.qbl", data, size);
    const int count = Quibrox::CountNumberOfLevelsIn("fuzz.qbl");
    HARNESS_CHECK(count >= 0);
    // A level needs a row, a row a byte and a separator between levels.
    HARNESS_CHECK(static_cast<size_t>(count) <= size / 2 + 1);

    std::vector<int>& indices = *tried;
    const int first = size > 0 ? static_cast<int>(data[0]) : 0;
    // One of the file's levels: the game shows a requester for every level
    // that fails, which costs more than the rest of an input, and the one
    // past the last would fail on every other one-level input. A file of no
    // level still fails on its first.
    const int picked = count > 0 ? first % count : 0;
    std::vector<int> candidates{picked};
    if (levels != Levels::kPicked) candidates.push_back(count);
    if (levels == Levels::kEvery) candidates.insert(candidates.end(), {0, 1, count - 1, first});
    for (int i : candidates) {
        if (i < 0 || i > 255) continue;
        bool seen = false;
        for (int j : indices) seen = seen || j == i;
        if (!seen) indices.push_back(i);
    }

    for (int index : indices) {
        LevelSetDescription d = FuzzLevel(index);
        const int loaded = previewLevel.LoadLevel(&d, 1);
        built->push_back(Capture(previewLevel, loaded, 8, static_cast<uint8_t>(index)));
        // A level past the last one counted cannot load.
        if (index >= count) HARNESS_CHECK(loaded == 0);
    }
}

void Unload(Level* level) {
    delete level->cellMap;
    level->cellMap = nullptr;
    delete level->playfield;
    level->playfield = nullptr;
    level->player = nullptr;
}

// The reader's levels again, in the game on the kernel: each one that
// loads drawn, walked and undone.
void PlayLevelFile(const uint8_t* data, size_t size, Levels levels) {
    // The preview's card lacks the cell sheet, as the reader's: what a
    // preview builds does not depend on it, and decoding it is the bitmap
    // target's work.
    UseCardAt(&readerCardRoot, false);
    std::vector<int> indices;
    std::vector<LevelView> previews;
    ReadLevelFile(data, size, levels, &indices, &previews);
    // A level the preview refused fails in the game by the same code, and
    // the requester that tells of it costs more than the rest of an input:
    // with one level, only an input of a length divisible by 8 plays it.
    if (levels == Levels::kPicked && !previews.empty() && !previews[0].loaded && size % 8 != 0)
        return;
    UseCard();
    WriteCardFile("fuzz.qbl", data, size);

    gameRun = GameModeRun();
    gameRun.indices = indices;
    // The walk: the input's last bytes, at most 64 moves.
    gameRun.nMoves = size < 64 ? size : 64;
    gameRun.moves = data + (size - gameRun.nMoves);
    host::RunConfig config;
    config.maxTicks = 200000;
    // The soft key that answers every requester, pressed and released over
    // and over.
    config.onTick = [](uint32_t tick) {
        button[kButtonSoftRight] = static_cast<uint8_t>((tick / 10) % 2);
    };
    const uint32_t red = RGB2YCC(kErrorColour);
    config.onFrame = [red](uint32_t, const uint32_t* frame) {
        if (frame[0] == red && frame[kLCDWidth * kLCDHeight - 1] == red) ++gameRun.redFrames;
    };
    const int status = host::Run(GameModeEntry, config);
    button[kButtonSoftRight] = 0;
    HARNESS_CHECK(status == host::kStatusAppExit);
    HARNESS_CHECK(gameRun.views.size() == previews.size());
    // The game sees the same level as the preview, and tells of every
    // failure, once.
    for (size_t i = 0; i < previews.size() && i < gameRun.views.size(); ++i)
        HARNESS_CHECK(gameRun.views[i] == previews[i]);
    HARNESS_CHECK(gameRun.redFrames == gameRun.failures);

    // Nothing of this input stays allocated: the fuzzer runs its costly
    // leak search after every input that leaves more blocks than it found.
    Unload(&previewLevel);
    Unload(&Quibrox::level);
    gameRun = GameModeRun();
    taken = std::vector<uint8_t>();
}

}  // namespace

void CheckLevelReader(const uint8_t* data, size_t size) {
    UseCardAt(&readerCardRoot, false);
    std::vector<int> indices;
    std::vector<LevelView> previews;
    ReadLevelFile(data, size, Levels::kPickedLast, &indices, &previews);
}

void CheckLevelFile(const uint8_t* data, size_t size) { PlayLevelFile(data, size, Levels::kEvery); }

void CheckPickedLevel(const uint8_t* data, size_t size) {
    PlayLevelFile(data, size, Levels::kPicked);
}

// --------------------------------------------------------------- archive

namespace {

struct StoredRecord {
    std::string name;  // up to its NUL, at most 13 bytes
    uint8_t index;
    bool operator==(const StoredRecord& o) const { return name == o.name && index == o.index; }
};

StoredRecord FromMemory(const LevelArchiveRecord& r) {
    size_t n = 0;
    while (n < sizeof r.fileName && r.fileName[n] != '\0') ++n;
    return {std::string(r.fileName, n), r.levelIndex};
}

std::vector<StoredRecord> ArchiveInMemory() {
    std::vector<StoredRecord> out;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i)
        out.push_back(FromMemory(Quibrox::levelArchive[i]));
    return out;
}

int32_t BigEndian32(const uint8_t* p) {
    const uint32_t v =
        (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    return static_cast<int32_t>(v);
}

// The records of a saved archive file: header word 0, the count, and
// exactly that many records with zeros after each name's NUL.
bool ParseSaved(const std::vector<uint8_t>& file, std::vector<StoredRecord>* records) {
    if (file.size() < 8 || BigEndian32(file.data()) != 0) return false;
    const int32_t n = BigEndian32(file.data() + 4);
    if (n < 0 || file.size() != 8 + 14 * static_cast<size_t>(n)) return false;
    records->clear();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* r = file.data() + 8 + 14 * static_cast<size_t>(i);
        size_t len = 0;
        while (len < 13 && r[len] != 0) ++len;
        for (size_t k = len; k < 13; ++k)
            if (r[k] != 0) return false;
        records->push_back({std::string(reinterpret_cast<const char*>(r), len), r[13]});
    }
    return true;
}

}  // namespace

void CheckArchive(const uint8_t* data, size_t size) {
    UseCard();
    WriteCardFile("qbxlevel.dat", data, size);
    Quibrox::LoadLevelArchive();

    // Exactly the whole records that follow the header, as they are in the
    // file: the count word decides nothing (a damaged one may say more or
    // fewer).
    int32_t expected = 0;
    if (size >= 8) expected = static_cast<int32_t>((size - 8) / 14);
    const int32_t n = Quibrox::nLevelsCompleted;
    HARNESS_CHECK(n == expected);
    HARNESS_CHECK(n <= Quibrox::maxLevelsCompleted);
    HARNESS_CHECK(n == 0 || Quibrox::levelArchive != nullptr);
    if (n != expected) return;
    for (int32_t i = 0; i < n; ++i)
        HARNESS_CHECK(std::memcmp(&Quibrox::levelArchive[i], data + 8 + 14 * static_cast<size_t>(i),
                                  14) == 0);

    // Every record read answers for its own level.
    for (int32_t i = 0; i < n; ++i) {
        LevelSetDescription d;
        std::memset(&d, 0, sizeof d);
        std::memcpy(d.fileName, Quibrox::levelArchive[i].fileName, sizeof d.fileName);
        d.levelIndex = Quibrox::levelArchive[i].levelIndex;
        HARNESS_CHECK(Quibrox::CheckIfLevelCompleted(&d) == 1);
    }

    // A level of the index no record has is not completed; one whose exact
    // name, or an empty name, is on record with its index is.
    LevelSetDescription added;
    std::memset(&added, 0, sizeof added);
    std::snprintf(added.fileName, sizeof added.fileName, "%s", "NEW.QBL");
    added.levelIndex = static_cast<uint8_t>(size % 256);
    bool indexOnRecord = false;
    bool exactOnRecord = false;
    for (int32_t i = 0; i < n; ++i) {
        const StoredRecord r = FromMemory(Quibrox::levelArchive[i]);
        if (r.index != added.levelIndex) continue;
        indexOnRecord = true;
        exactOnRecord = exactOnRecord || r.name.empty() || r.name == "NEW.QBL";
    }
    const int before = Quibrox::CheckIfLevelCompleted(&added);
    if (!indexOnRecord) HARNESS_CHECK(before == 0);
    if (exactOnRecord) HARNESS_CHECK(before == 1);

    const std::vector<StoredRecord> held = ArchiveInMemory();
    Quibrox::AddToLevelArchive(&added);
    HARNESS_CHECK(Quibrox::CheckIfLevelCompleted(&added) == 1);
    const std::vector<StoredRecord> after = ArchiveInMemory();
    const std::vector<uint8_t> file = ReadCardFile("qbxlevel.dat");
    HARNESS_CHECK(!fs::exists(cardRoot / "system" / "qbxlevel.tmp"));
    if (before) {
        // Already solved: nothing added, nothing written.
        HARNESS_CHECK(after == held);
        HARNESS_CHECK(file == std::vector<uint8_t>(data, data + size));
        return;
    }
    std::vector<StoredRecord> grown = held;
    grown.push_back({"NEW.QBL", added.levelIndex});
    HARNESS_CHECK(after == grown);
    std::vector<StoredRecord> saved;
    HARNESS_CHECK(ParseSaved(file, &saved));
    HARNESS_CHECK(saved == grown);

    // And the saved file reads back as the same archive.
    Quibrox::LoadLevelArchive();
    HARNESS_CHECK(ArchiveInMemory() == grown);
}

// ------------------------------------------------------------ key scripts

void CheckKeyScript(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const host::ScriptEvent sentinel{7, 9, 9, 9, 99};
    std::vector<host::ScriptEvent> events{sentinel};
    std::string error;
    const bool parsed = host::ParseKeyScript(text, size, &events, &error);
    if (!parsed) {
        HARNESS_CHECK(events.size() == 1 && events[0].tick == sentinel.tick &&
                      events[0].line == sentinel.line);
        HARNESS_CHECK(error.compare(0, 5, "line ") == 0);
        return;
    }
    std::string written;
    for (size_t i = 0; i < events.size(); ++i) {
        const host::ScriptEvent& e = events[i];
        HARNESS_CHECK(e.line >= 1);
        if (i > 0) {
            HARNESS_CHECK(e.tick >= events[i - 1].tick);
            HARNESS_CHECK(e.line > events[i - 1].line);
        }
        written += host::FormatScriptEvent(e) + "\n";
    }
    std::vector<host::ScriptEvent> again;
    std::string againError;
    HARNESS_CHECK(host::ParseKeyScript(written.data(), written.size(), &again, &againError));
    HARNESS_CHECK(again.size() == events.size());
    for (size_t i = 0; i < again.size() && i < events.size(); ++i) {
        HARNESS_CHECK(again[i].tick == events[i].tick && again[i].type == events[i].type &&
                      again[i].keyState == events[i].keyState && again[i].keyID == events[i].keyID);
        HARNESS_CHECK(again[i].line == static_cast<int>(i) + 1);
    }
}

Check CheckFor(const std::string& target) {
    if (target == "bmp") return CheckBmp;
    if (target == "level") return CheckLevelFile;
    if (target == "levelread") return CheckLevelReader;
    if (target == "archive") return CheckArchive;
    if (target == "keyscript") return CheckKeyScript;
    if (target == "import") return CheckImport;
    return nullptr;
}

}  // namespace harness

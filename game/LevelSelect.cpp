// The level select screen: the level list over a preview of the level under
// the cursor, or a message when there are no level files.
#include "game/LevelSelect.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/Display.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"
#include "shell/SmartKey.h"

int32_t LevelSelect::taskID = 0;
CellMap* LevelSelect::levelListCells = nullptr;
CursorPosition LevelSelect::cursor = {0, 0};
Rect LevelSelect::cursorLimits = {0, 0, 0, 0};
uint16_t LevelSelect::underCursor = 0;
uint8_t LevelSelect::cursorIsVisible = 0;
uint8_t LevelSelect::done = 0;
uint8_t LevelSelect::noFiles = 0;
uint32_t LevelSelect::waitUntil = 0;
uint8_t LevelSelect::backgroundHidden = 0;
uint8_t LevelSelect::badFile = 0;
Level LevelSelect::level;

namespace {

// Context of the screen's key callbacks; they ignore it.
LevelSelect levelSelect;

enum {
    kTextCell = 8,
    kListColumns = 22,
    kNameColumn = 2,
    kSolvedColumn = 1,
    kMessageColumns = 32,
    kListSeekSpeed = 3,
    kPreviewDelay = 60,
    kCursorMark = 0x2D,
    kSpace = 0x20
};

const char* const kNoFilesMessage[] = {
    " PROBLEM! ",
    "----------",
    "There are no levels installed!",
    "You must copy .qbl files to",
    "/quibrox on your camera.",
    "Connect to your computer and",
    "install some level files please.",
};
const int kNoFilesLines = static_cast<int>(sizeof(kNoFilesMessage) / sizeof(kNoFilesMessage[0]));

void WriteText(CellMap* map, int column, int row, const char* text, int maxColumns) {
    for (int i = 0; text[i] != '\0' && column + i < maxColumns; i++) {
        map->WriteToCell(column + i, row, static_cast<unsigned char>(text[i]), 0);
    }
}

void ClearBothFrames() {
    backBuffer->Fill(RGB2YCC(0));
    Display::SwapBuffers();
    backBuffer->Fill(RGB2YCC(0));
}

// What the list was drawn from: everything its render reads, the cells only
// where the viewport can show them, so that while all of it stays the same
// the list is the same pixels.
struct ListState {
    const CellMap* map = nullptr;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    uint8_t cellSize = 0;
    uint8_t transparent = 0;
    uint16_t imageMask = 0;
    uint16_t attributeShift = 0;
    const Window* font = nullptr;
    uint32_t fontMade = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    uint16_t* cells = nullptr;  // the shown cells, row by row
    size_t count = 0;
    bool valid = false;

    ListState() = default;
    ListState(const ListState&) = delete;
    ListState& operator=(const ListState&) = delete;
    ~ListState() { std::free(cells); }

    // Calls f(value) for every cell the viewport can show (its map pixels
    // from the offset on, one cell more each way), in one fixed order;
    // false when they are too many to keep.
    template <typename F>
    static bool EachShownCell(CellMap* m, F f) {
        const int64_t s = m->cellSize;
        const int64_t columns = m->cells.width;
        const int64_t rows = m->cells.height;
        if (s <= 0 || columns <= 0 || rows <= 0 || m->cells.rowPointers == nullptr) return false;
        const auto floorDiv = [](int64_t a, int64_t b) {
            return a >= 0 ? a / b : -((-a + b - 1) / b);
        };
        const int64_t c0 = floorDiv(m->mapOffsetX, s) - 1;
        const int64_t c1 = floorDiv(static_cast<int64_t>(m->mapOffsetX) + m->viewportWidth, s) + 1;
        const int64_t r0 = floorDiv(m->mapOffsetY, s) - 1;
        const int64_t r1 = floorDiv(static_cast<int64_t>(m->mapOffsetY) + m->viewportHeight, s) + 1;
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > 8192) return false;
        // Wrapped once, then stepped: two divisions per cell cost about a
        // sixth of the still frame.
        const int64_t wc0 = ((c0 % columns) + columns) % columns;
        int64_t wr = ((r0 % rows) + rows) % rows;
        for (int64_t r = r0; r <= r1; ++r) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(m->cells.rowPointers[wr]);
            int64_t wc = wc0;
            for (int64_t c = c0; c <= c1; ++c) {
                f(row[wc]);
                if (++wc == columns) wc = 0;
            }
            if (++wr == rows) wr = 0;
        }
        return true;
    }

    bool Same(CellMap* m) {
        if (!valid || m != map || m->mapOffsetX != offsetX || m->mapOffsetY != offsetY ||
            m->viewportX != viewportX || m->viewportY != viewportY ||
            m->viewportWidth != viewportWidth || m->viewportHeight != viewportHeight ||
            m->cellSize != cellSize || m->transparent != transparent || m->imageMask != imageMask ||
            m->attributeShift != attributeShift || m->cells.width != columns ||
            m->cells.height != rows)
            return false;
        // Only a looked-up font tells when its words change.
        Window* f = m->LcdCellImages();
        if (f == nullptr || f == &m->cellImages || f != font || m->LcdCellImagesMade() != fontMade)
            return false;
        size_t k = 0;
        bool same = true;
        if (!EachShownCell(m, [&](uint16_t v) { same = same && k < count && cells[k++] == v; }))
            return false;
        return same && k == count;
    }

    // Whether a list drawn from m can be recorded.
    static bool Keepable(CellMap* m) {
        Window* f = m->LcdCellImages();
        return f != nullptr && f != &m->cellImages && EachShownCell(m, [](uint16_t) {});
    }

    // Right after the list was drawn from m.
    void Record(CellMap* m) {
        valid = false;
        Window* f = m->LcdCellImages();
        if (f == nullptr || f == &m->cellImages) return;
        size_t n = 0;
        if (!EachShownCell(m, [&](uint16_t) { ++n; })) return;
        void* more = std::realloc(cells, sizeof(uint16_t) * (n > 0 ? n : 1));
        if (more == nullptr) return;
        cells = static_cast<uint16_t*>(more);
        count = 0;
        EachShownCell(m, [&](uint16_t v) { cells[count++] = v; });
        map = m;
        offsetX = m->mapOffsetX;
        offsetY = m->mapOffsetY;
        viewportX = m->viewportX;
        viewportY = m->viewportY;
        viewportWidth = m->viewportWidth;
        viewportHeight = m->viewportHeight;
        cellSize = m->cellSize;
        transparent = m->transparent;
        imageMask = m->imageMask;
        attributeShift = m->attributeShift;
        columns = m->cells.width;
        rows = m->cells.height;
        font = f;
        fontMade = m->LcdCellImagesMade();
        valid = true;
    }
};

// The frame with the preview shown: the black frame with the preview drawn
// over it, drawn once per loaded level (the preview does not move while
// shown) and copied into every frame after; the list at rest is drawn into
// it too, so that a still frame is one copy.
struct Preview {
    Window picture;
    bool made = false;
    bool withList = false;  // the picture holds the list as list describes it
    ListState list;
    // What it was drawn from.
    const CellMap* map = nullptr;
    const Playfield* playfield = nullptr;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;

    bool Same(const Level& level) const {
        const CellMap* m = level.cellMap;
        return made && m == map && level.playfield == playfield && m->mapOffsetX == offsetX &&
               m->mapOffsetY == offsetY && m->viewportX == viewportX && m->viewportY == viewportY &&
               m->viewportWidth == viewportWidth && m->viewportHeight == viewportHeight &&
               picture.width == backBuffer->width && picture.height == backBuffer->height;
    }

    // 0 when there is no memory for the picture, 2 when it holds the list
    // as listMap would draw it now, otherwise 1.
    int Ready(Level& level, CellMap* listMap) {
        CellMap* m = level.cellMap;
        if (m == nullptr || level.playfield == nullptr || backBuffer == nullptr ||
            backBuffer->dataType != YCC32 || backBuffer->rowPointers == nullptr)
            return 0;
        if (Same(level)) {
            if (!withList) return 1;
            if (list.Same(listMap)) return 2;
        }
        made = false;
        withList = false;
        list.valid = false;
        if (picture.width != backBuffer->width || picture.height != backBuffer->height ||
            picture.rowPointers == nullptr)
            picture.ReplaceBody(0, 0, backBuffer->width, backBuffer->height, YCC32, 0, nullptr);
        if (picture.rowPointers == nullptr || picture.width != backBuffer->width) return false;
        picture.Fill(RGB2YCC(0));
        m->RenderThroughViewportTo(&picture);
        level.playfield->RenderThroughCellMapViewportTo(m, &picture);
        map = m;
        playfield = level.playfield;
        offsetX = m->mapOffsetX;
        offsetY = m->mapOffsetY;
        viewportX = m->viewportX;
        viewportY = m->viewportY;
        viewportWidth = m->viewportWidth;
        viewportHeight = m->viewportHeight;
        made = true;
        // A list that cannot be told unchanged is drawn in every frame over
        // the preview alone.
        if (listMap == nullptr || !ListState::Keepable(listMap)) return 1;
        listMap->RenderThroughViewportTo(&picture);
        list.Record(listMap);
        if (!list.valid) {
            made = false;
            return 0;
        }
        withList = true;
        return 2;
    }
};

Preview preview;

void CopyPreview() {
    const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(backBuffer->width);
    const int32_t h = backBuffer->height;
    // Both without gaps between rows (the game's screens are): one copy.
    if (h > 0 && backBuffer->rowPointers[0] != nullptr &&
        backBuffer->rowPointers[h - 1] == backBuffer->rowPointers[0] + (h - 1) * rowBytes &&
        preview.picture.rowPointers[h - 1] == preview.picture.rowPointers[0] + (h - 1) * rowBytes) {
        std::memcpy(backBuffer->rowPointers[0], preview.picture.rowPointers[0], h * rowBytes);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = backBuffer->rowPointers[y];
        const uint8_t* s = preview.picture.rowPointers[y];
        if (d != nullptr && s != nullptr) std::memcpy(d, s, rowBytes);
    }
}

}  // namespace

void LevelSelect::Startup() {
    Quibrox::CreateLevelList();
    Setup();
    taskID = taskSpawn(QBX_LEVEL_LIST_TASK, kTaskPriority, kTaskOptions, kTaskStackSize, Task, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0);
    nTasks++;
}

void LevelSelect::Setup() {
    // The picture may hold the list about to be released.
    preview.made = false;
    delete levelListCells;
    levelListCells = nullptr;
    // The mark lived in the map just released.
    cursorIsVisible = 0;

    const int n = levelListCount;
    const int W = backBuffer->width;
    const int H = backBuffer->height;
    if (n == 0) {
        levelListCells = new CellMap(kMessageColumns, kNoFilesLines, 8, 8);
        levelListCells->cells.Fill(static_cast<uint16_t>(kSpace));
        levelListCells->SetupViewport(0, 0, W, H, kTextCell, 0, 1, 1);
        levelListCells->SetSeekSpeed(kListSeekSpeed);
        levelListCells->LoadCellImages(QBX_FONT_PATH);
        for (int row = 0; row < kNoFilesLines; row++) {
            WriteText(levelListCells, 0, row, kNoFilesMessage[row], kMessageColumns);
        }
        noFiles = 1;
    } else {
        noFiles = 0;
        levelListCells = new CellMap(kListColumns, n, 8, 8);
        levelListCells->cells.Fill(static_cast<uint16_t>(kSpace));
        levelListCells->LoadCellImages(QBX_FONT_PATH);
        levelListCells->SetupViewport(W - kTextCell * kListColumns, H / 2, W, H / 2, kTextCell, 1,
                                      1, 0);
        levelListCells->SetSeekSpeed(kListSeekSpeed);
        cursorLimits.bottom = n - 1;
        for (int row = 0; row < n; row++) {
            // Column 21 stays a space even for a name without its NUL.
            WriteText(levelListCells, kNameColumn, row, levelList[row].displayName,
                      kListColumns - 1);
            if (Quibrox::CheckIfLevelCompleted(&levelList[row]) == 1) {
                levelListCells->WriteToCell(kSolvedColumn, row, '*', 0);
            }
        }
        // The list may have come back shorter (a scan cut short by power).
        if (cursor.y > cursorLimits.bottom) cursor.y = cursorLimits.bottom;
        ShowCursor();
    }
    ClearBothFrames();
    done = 0;
}

void LevelSelect::Task() {
    SmartKey keys[kButtonCount];
    MPUSetLED(0x200);
    if (!noFiles) {
        keys[kButtonDown].Setup(kButtonDown, 4, 0, CursorDownCallback, CursorDownCallback, nullptr,
                                &levelSelect, 0);
        keys[kButtonUp].Setup(kButtonUp, 4, 0, CursorUpCallback, CursorUpCallback, nullptr,
                              &levelSelect, 0);
        keys[kButtonSoftLeft].Setup(kButtonSoftLeft, 0, 0, MakeSelectionCallback, nullptr, nullptr,
                                    &levelSelect, 0);
    }
    keys[kButtonPower].Setup(kButtonPower, 0, 0, PowerOffCallback, nullptr, nullptr, &levelSelect,
                             0);
    // Power already down means the input task has ended and the key can
    // never be seen pressed again: shut down as the press would.
    if (button[kButtonPower]) PowerOffCallback(&levelSelect, 0);
    ResetDelay();

    while (!done) {
        taskDelay(5);
        for (SmartKey& key : keys) key.Update();
        DrawFrame();
        Display::SwapBuffers();
    }
    // Whoever set done has already uncounted this task.
    taskDelete(taskID);
}

void LevelSelect::DrawFrame() {
    // The list's place first: the background does not depend on it, and a
    // preview picture holding the list at rest must know where it is.
    levelListCells->SeekToMapOffset(cursor.x * kTextCell,
                                    cursor.y * kTextCell - levelListCells->viewportHeight / 2);
    // The background as RethinkBackground would draw it over a black frame;
    // a preview already drawn is copied in one pass instead, with the list
    // in it while the list stays as it was drawn there.
    const bool previewShown = !noFiles && tickGet() > waitUntil && backgroundHidden != 1 &&
                              !badFile && level.cellMap != nullptr;
    const int ready = previewShown ? preview.Ready(level, levelListCells) : 0;
    if (ready != 0) {
        CopyPreview();
    } else {
        backBuffer->Fill(RGB2YCC(0));
        RethinkBackground();
    }
    if (ready != 2) levelListCells->RenderThroughViewportTo(backBuffer);
}

int LevelSelect::MoveCursor(int x, int y) {
    const uint32_t now = tickGet();
    if (x < cursorLimits.left) x = cursorLimits.left;
    if (y < cursorLimits.top) y = cursorLimits.top;
    if (x > cursorLimits.right) x = cursorLimits.right;
    if (y > cursorLimits.bottom) y = cursorLimits.bottom;
    // Even a key that cannot move the cursor hides the preview again.
    waitUntil = now + kPreviewDelay;
    backgroundHidden = 1;
    if (x == cursor.x && y == cursor.y) return 0;
    HideCursor();
    cursor.x = x;
    cursor.y = y;
    ShowCursor();
    return 1;
}

void LevelSelect::HideCursor() {
    if (cursorIsVisible != 1) return;
    levelListCells->WriteToCell(cursor.x, cursor.y, underCursor);
    cursorIsVisible = 0;
}

void LevelSelect::ShowCursor() {
    if (cursorIsVisible != 0) return;
    underCursor = levelListCells->ReadFromCell(cursor.x, cursor.y);
    levelListCells->WriteToCell(cursor.x, cursor.y, static_cast<uint16_t>(kCursorMark));
    cursorIsVisible = 1;
}

void LevelSelect::ResetDelay() {
    waitUntil = tickGet() + kPreviewDelay;
    backgroundHidden = 1;
}

void LevelSelect::RethinkBackground() {
    if (noFiles || !(tickGet() > waitUntil)) return;
    if (backgroundHidden == 1) {
        // Loading is the slow part; the picture follows in the next frame.
        BuildNewBackground(&levelList[cursor.y]);
        backgroundHidden = 0;
    } else {
        RenderBackground();
    }
}

void LevelSelect::BuildNewBackground(LevelSetDescription* description) {
    // A new level: the preview picture of the old one is gone with it.
    preview.made = false;
    if (level.LoadLevel(description, 1) == 0) {
        badFile = 1;
        return;
    }
    badFile = 0;
    level.cellMap->SetupViewport(0, 0, backBuffer->width, backBuffer->height, kTextCell, 1, 1, 0);
}

void LevelSelect::RenderBackground() {
    if (badFile || noFiles || level.cellMap == nullptr) return;
    level.cellMap->RenderThroughViewportTo(backBuffer);
    level.playfield->RenderThroughCellMapViewportTo(level.cellMap, backBuffer);
}

void LevelSelect::CursorUpCallback(void*, int) { MoveCursor(cursor.x, cursor.y - 1); }

void LevelSelect::CursorDownCallback(void*, int) { MoveCursor(cursor.x, cursor.y + 1); }

void LevelSelect::MakeSelectionCallback(void*, int) {
    currentLevelIndex = cursor.y;
    HideCursor();
    ResetDelay();
    if (Quibrox::StartupGameplay() != 0) {
        nTasks--;
        taskDelete(taskID);
        done = 1;
        return;
    }
    ShowCursor();
}

void LevelSelect::PowerOffCallback(void*, int) {
    nTasks--;
    taskDelete(taskID);
    done = 1;
}

// The level-select frame with the preview shown: whatever the screen keeps
// from one frame to the next, each frame is the black frame with the
// preview and then the list drawn over it as they are now, also after the
// list's cells, colours, place or font change under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "graphics/CellMap.h"
#include "graphics/Display.h"
#include "graphics/Playfield.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"
#include "sheet_fixtures.h"
#include "temp_card.h"

namespace {

void IdleTask() {
    for (;;) taskDelay(100);
}

const int kW = 288;
const int kH = 216;
const int kEntries = 40;

// The frame as drawing it afresh gives it.
std::vector<uint32_t> Afresh(CellMap* list) {
    Window frame;
    frame.ReplaceBody(0, 0, kW, kH, YCC32, 0, nullptr);
    frame.Fill(RGB2YCC(0));
    LevelSelect::level.cellMap->RenderThroughViewportTo(&frame);
    LevelSelect::level.playfield->RenderThroughCellMapViewportTo(LevelSelect::level.cellMap,
                                                                 &frame);
    list->RenderThroughViewportTo(&frame);
    return fixtures::Pixels(&frame);
}

TEST(LevelSelectFrame, PreviewFramesFollowTheList) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    const std::filesystem::path bundled = std::filesystem::path(QBX_SOURCE_DIR) / "card/system";
    for (const char* name : {"qbxfont8.bmp", "qbxcel16.bmp", "lesson.qbl"})
        std::filesystem::copy_file(bundled / name, card.Path(name));
    // The preview shows only once the clock has passed its delay.
    host::RunConfig config;
    config.maxTicks = 10;
    host::Run(IdleTask, config);
    ASSERT_GT(tickGet(), 0u);

    Window screens[2];
    for (Window& s : screens) s.ReplaceBody(0, 0, kW, kH, YCC32, 0, nullptr);
    Window* const savedBack = backBuffer;
    backBuffer = &screens[0];
    CellMap* list = new CellMap(22, kEntries, 8, 8);
    list->cells.Fill(static_cast<uint16_t>(' '));
    ASSERT_TRUE(list->LoadCellImages(QBX_FONT_PATH));
    list->SetupViewport(kW - 8 * 22, kH / 2, kW, kH / 2, 8, 1, 1, 0);
    list->SetSeekSpeed(3);
    for (int row = 0; row < kEntries; ++row) {
        char text[24];
        std::snprintf(text, sizeof text, "lesson.qbl......%03d", row + 1);
        for (int i = 0; text[i] != '\0' && 2 + i < 21; ++i)
            list->WriteToCell(2 + i, row, static_cast<uint16_t>(static_cast<uint8_t>(text[i])));
    }
    LevelSelect::levelListCells = list;
    LevelSelect::noFiles = 0;
    LevelSelect::cursor = {0, 20};
    const int rest = 8 * 20 - list->viewportHeight / 2;
    list->SetMapOffset(0, rest);
    LevelSetDescription description{};
    std::strcpy(description.fileName, "lesson.qbl");
    LevelSelect::BuildNewBackground(&description);
    ASSERT_EQ(LevelSelect::badFile, 0);
    LevelSelect::backgroundHidden = 0;
    LevelSelect::waitUntil = 0;

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const uint16_t shownRow = 20;
    const Step steps[] = {
        {"first frame", [] {}},
        {"the other screen", [] {}},
        {"again, nothing changed", [] {}},
        {"a shown cell written", [&] { list->WriteToCell(5, shownRow, 'X'); }},
        {"a cell of the top row written", [&] { list->WriteToCell(4, shownRow - 7, 'Q'); }},
        // The cells looked at start one column left of the map, wrapped
        // round to its last column, and go on past the last to its first.
        {"a cell of the first column written", [&] { list->WriteToCell(0, shownRow, '>'); }},
        {"a cell of the last column written", [&] { list->WriteToCell(21, shownRow, '<'); }},
        {"a text colour changed",
         [&] {
             uint32_t* row = reinterpret_cast<uint32_t*>(list->cellColours.rowPointers[0]);
             for (int i = 0; i < 16; ++i)
                 if (row[i] != kLCDKey) row[i] ^= 0x00303000u;
         }},
        {"a glyph's pixels changed",
         [&] {
             // 'l' of every shown name, in the 4-bit font.
             const int perRow = list->cellImages.width / 8;
             uint8_t* p = list->cellImages.rowPointers[('l' / perRow) * 8 + 3] + ('l' % perRow) * 4;
             p[1] ^= 0x5A;
         }},
        {"the viewport moved", [&] { list->viewportX -= 8; }},
        // Eased back by one pixel in the frame: the same cells, one pixel off.
        {"the list two pixels off its rest", [&] { list->SetMapOffset(0, rest + 2); }},
        {"the list seven pixels off its rest", [&] { list->SetMapOffset(0, rest + 7); }},
    };
    int k = 0;
    for (const Step& step : steps) {
        step.change();
        backBuffer = &screens[k];
        k ^= 1;
        LevelSelect::DrawFrame();
        EXPECT_EQ(fixtures::Pixels(backBuffer), Afresh(list)) << step.name;
    }
    LevelSelect::levelListCells = nullptr;
    delete list;
    backBuffer = savedBack;
}

}  // namespace

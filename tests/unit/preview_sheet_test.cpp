// The level-select preview of a cell sheet stored with 1 or 4 bits a pixel
// (the loader takes both) shows the same pictures as the same sheet stored
// with 24: the preview halves the sheet, and halving must move the packed
// pixels too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_bytes.h"
#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "graphics/CellMap.h"
#include "graphics/Display.h"
#include "graphics/Window.h"
#include "temp_card.h"

namespace {

const int kSheet = 48;  // three 16 x 16 cell images a row, three rows

// Palette index of pixel (x, y) of the sheet for the given number of
// colours: every cell image differs from the others, and within each 2 x 2
// block the top-left pixel differs from the rest, so a wrong image or a
// wrong pixel of a block shows.
uint32_t SheetIndex(int x, int y, int colours) {
    const int image = (y / 16) * 3 + x / 16;
    const int px = x % 16;
    const int py = y % 16;
    const int inBlock = (px % 2) + 2 * (py % 2);
    if (colours == 2) return static_cast<uint32_t>((image + px / 2 + py / 4 + (inBlock != 0)) % 2);
    return static_cast<uint32_t>((image * 5 + px / 2 + 3 * (py / 2) + 7 * inBlock) % colours);
}

// The colours: the transparent key (magenta) among them, for the sprites.
std::vector<uint32_t> SheetColours(int colours) {
    std::vector<uint32_t> out;
    for (int i = 0; i < colours; ++i)
        out.push_back(i == 1 ? 0xFF00FFu : static_cast<uint32_t>(0x102030 * (i + 1)) & 0xFFFFFF);
    return out;
}

std::vector<uint8_t> SheetBmp(int bits, int colours) {
    const std::vector<uint32_t> palette = SheetColours(colours);
    std::vector<std::vector<uint32_t>> px(kSheet, std::vector<uint32_t>(kSheet));
    for (int y = 0; y < kSheet; ++y)
        for (int x = 0; x < kSheet; ++x) {
            const uint32_t i = SheetIndex(x, y, colours);
            px[y][x] = bits == 24 ? palette[i] : i;
        }
    return BmpBytes(bits, kSheet, kSheet, bits == 24 ? std::vector<uint32_t>() : palette, px);
}

// The preview frame of the one level on the card, drawn with the sheet.
std::vector<uint32_t> PreviewFrame(const TempCard& card, const std::vector<uint8_t>& sheet) {
    card.Write("qbxcel16.bmp", sheet);
    Window screen;
    screen.ReplaceBody(0, 0, 288, 216, YCC32, 0, nullptr);
    Window* const savedBack = backBuffer;
    backBuffer = &screen;
    LevelSetDescription description{};
    std::strcpy(description.fileName, "sheet.qbl");
    LevelSelect::noFiles = 0;
    LevelSelect::BuildNewBackground(&description);
    EXPECT_EQ(LevelSelect::badFile, 0);
    screen.Fill(RGB2YCC(0));
    LevelSelect::RenderBackground();
    backBuffer = savedBack;
    std::vector<uint32_t> frame;
    for (int y = 0; y < screen.height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(screen.rowPointers[y]);
        frame.insert(frame.end(), row, row + screen.width);
    }
    return frame;
}

TEST(PreviewSheet, OneAndFourBitSheetsShowTheSamePreviewAsTwentyFourBit) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    // Every cell kind and every sprite: wall, floor, goal, box, box on a
    // goal, keeper.
    card.WriteText("sheet.qbl", "; 1\n#######\n#.@$ *#\n# .$  #\n#######\n");
    for (const int bits : {1, 4}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit sheet");
        const int colours = bits == 1 ? 2 : 16;
        const std::vector<uint32_t> truth = PreviewFrame(card, SheetBmp(24, colours));
        const std::vector<uint32_t> packed = PreviewFrame(card, SheetBmp(bits, colours));
        size_t drawn = 0;
        for (uint32_t word : truth) drawn += word != RGB2YCC(0);
        // The preview is 7 x 4 cells of 8 x 8 pixels.
        EXPECT_GE(drawn, 7u * 4u * 8u * 8u / 4u);
        size_t differ = 0;
        for (size_t i = 0; i < truth.size(); ++i) differ += truth[i] != packed[i];
        EXPECT_EQ(differ, 0u) << "pixels that differ from the 24-bit sheet's preview";
    }
}

}  // namespace

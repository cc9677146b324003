// LCD words as a person sees them, frame hashes that agree on every
// processor, and PNG files written and read back.
#include <gtest/gtest.h>
#ifdef QBX_HAVE_PNG
#include <png.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_card.h"
#include "host/Lcd.h"
#include "host/Png.h"

namespace {

namespace fs = std::filesystem;

// Checks the path a frame takes from LCD words to RGB bytes, to a hash and to a PNG file and back.
// A word holds Cb in its top byte, then luma, Cr and luma again, and the conversion returns
// 0xRRGGBB, which R, G and B take apart. The conversion tests come first because the later PNG
// tests build their expected pixels with LcdToRgb. Tests that write pictures do so in a temporary
// folder and are skipped in a build without libpng.
int R(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int G(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int B(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// Luma goes into both of its bytes, so Word(0x80, 0x10, 0x80) is 0x80108010. Nothing is masked, so
// arguments must lie in 0 to 255. The casts come before the shifts because a Cb of 128 or more
// moved up 24 bits would not fit a signed int.
uint32_t Word(int cb, int y, int cr) {
    return (static_cast<uint32_t>(cb) << 24) | (static_cast<uint32_t>(y) << 16) |
           (static_cast<uint32_t>(cr) << 8) | static_cast<uint32_t>(y);
}

using support::TempDir;

// ------------------------------------------------------------ LCD -> RGB

struct LcdCase {
    uint32_t word;
    int r, g, b;
    const char* what;
};

// The key 0xD469EA69 has Cb 212, luma 105 and Cr 234. Red is 105 + 1.402 * 106 = 253.6, so 254;
// green is 105 - 28.9 - 75.7 = 0.4, so 0; blue is 105 + 1.772 * 84 = 253.8, so 254. In the last
// two rows the luma bytes differ, which shows which of them is used.
TEST(LcdWordToRgb, KnownWordsComeBackAsWorkedOutByHand) {
    const LcdCase cases[] = {
        {0x80108010u, 16, 16, 16, "black: luma was clamped to 16"},
        {0x80F080F0u, 240, 240, 240, "white: luma was clamped to 240"},
        {0x807F807Fu, 127, 127, 127, "grey: no colour difference"},
        {0xD469EA69u, 254, 0, 254, "the transparent key, magenta"},
        {0x554CEB4Cu, 226, 14, 0, "red, its Cr clamped to 235 on the way in"},
        {0xFFFFFFFFu, 255, 121, 255, "every channel at the top: R and B clamp"},
        {0x00000000u, 0, 135, 0, "every channel at zero: R and B clamp at 0"},
        {0x80FF8010u, 16, 16, 16, "luma from the low byte, not from bits 23-16"},
        {0x801080FFu, 255, 255, 255, "luma from the low byte, not from bits 23-16"},
    };
    for (const LcdCase& c : cases) {
        const uint32_t rgb = host::LcdWordToRgb(c.word);
        EXPECT_EQ(R(rgb), c.r) << c.what;
        EXPECT_EQ(G(rgb), c.g) << c.what;
        EXPECT_EQ(B(rgb), c.b) << c.what;
        // The top byte has to stay zero, so that results can be compared as plain 0xRRGGBB
        // numbers.
        EXPECT_EQ(rgb >> 24, 0u) << c.what;
    }
}

// The word comes back as 254, 0, 254, one level off in red and blue. This looser bound states how
// far the key may drift from pure magenta, apart from the exact values in the table above.
TEST(LcdWordToRgb, MagentaKeyIsWithinTwoOfMagenta) {
    const uint32_t rgb = host::LcdWordToRgb(0xD469EA69u);
    EXPECT_LE(std::abs(R(rgb) - 255), 2);
    EXPECT_LE(G(rgb), 2);
    EXPECT_LE(std::abs(B(rgb) - 255), 2);
}

// Every channel is the nearest whole number to the full-range BT.601 value,
// clamped, over a grid that covers the whole word range.
TEST(LcdWordToRgb, EveryChannelIsTheNearestClampedValue) {
    // The ideal value is clamped before the comparison, so -3.2 demands 0 and 300 demands 255. The
    // tiny extra margin keeps floating-point error from rejecting a value that lies almost exactly
    // halfway between two whole numbers.
    auto nearest = [](double v, int got) {
        const double clamped = v < 0 ? 0 : v > 255 ? 255 : v;
        return std::fabs(clamped - got) <= 0.5 + 1e-9;
    };
    int checked = 0;
    // The steps 3 and 5 both divide 255, so Cb and Cr reach both ends of their range; luma runs
    // from 0 to 252. That makes 86 * 52 * 37 = 165464 words.
    for (int cb = 0; cb < 256; cb += 3) {
        for (int cr = 0; cr < 256; cr += 5) {
            for (int y = 0; y < 256; y += 7) {
                const uint32_t rgb = host::LcdWordToRgb(Word(cb, y, cr));
                const double r = y + 1.402 * (cr - 128);
                const double g = y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128);
                const double b = y + 1.772 * (cb - 128);
                // Assertions stop at the first wrong word, as a wrong coefficient would otherwise
                // print many thousands of failures.
                ASSERT_TRUE(nearest(r, R(rgb))) << cb << " " << y << " " << cr;
                ASSERT_TRUE(nearest(g, G(rgb))) << cb << " " << y << " " << cr;
                ASSERT_TRUE(nearest(b, B(rgb))) << cb << " " << y << " " << cr;
                ++checked;
            }
        }
    }
    // Guards the loops themselves: a changed step or bound that skipped most of the grid would
    // otherwise still pass.
    EXPECT_GT(checked, 10000);
}

TEST(LcdToRgb, WritesThreeBytesPerWordInOrder) {
    const uint32_t words[] = {0x80108010u, 0xD469EA69u, 0x80F080F0u};
    // One byte more than three words need. It is filled with 0xAB beforehand and has to hold that
    // value afterwards.
    uint8_t rgb[10];
    std::memset(rgb, 0xAB, sizeof rgb);
    host::LcdToRgb(words, 3, rgb);
    const uint8_t want[9] = {16, 16, 16, 254, 0, 254, 240, 240, 240};
    EXPECT_EQ(0, std::memcmp(rgb, want, 9));
    EXPECT_EQ(rgb[9], 0xAB) << "wrote past 3 bytes per word";
}

// ------------------------------------------------------------ hashes

uint64_t HashOfText(const char* text) {
    // The length comes from strlen, so the closing zero is not hashed, and text with a zero byte
    // inside would be cut there.
    return host::Fnv1a64(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

TEST(Fnv1a64, MatchesPublishedTestVectors) {
    // With no bytes to mix in, the result is the starting value of 64-bit FNV-1a.
    EXPECT_EQ(HashOfText(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(HashOfText("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(HashOfText("foobar"), 0x85944171f73967e8ull);
    // Continuing from a hash is hashing the concatenation.
    EXPECT_EQ(host::Fnv1a64(reinterpret_cast<const uint8_t*>("bar"), 3, HashOfText("foo")),
              HashOfText("foobar"));
}

TEST(HashLcdWords, TakesEachWordsBytesFromTheTopDown) {
    // On a little-endian machine hashing the words' memory would see
    // "dcba" and "boof"; display order is the same everywhere.
    const uint32_t abcd = 0x61626364u;
    EXPECT_EQ(host::HashLcdWords(&abcd, 1), HashOfText("abcd"));
    const uint32_t foobar[2] = {0x666F6F62u, 0x61720000u};
    // The second word ends in two zero bytes, and they count. HashOfText would stop before them,
    // so the eight bytes are spelled out.
    const uint8_t bytes[8] = {'f', 'o', 'o', 'b', 'a', 'r', 0, 0};
    EXPECT_EQ(host::HashLcdWords(foobar, 2), host::Fnv1a64(bytes, 8));
}

// HashLcdFrame is given no length, so each buffer passed to it here holds the full kLcdPixels
// words. The first check ties it to HashLcdWords over the same words.
TEST(HashLcdFrame, CoversTheWholeFrameInOrder) {
    std::vector<uint32_t> frame(host::kLcdPixels, 0x80108010u);
    const uint64_t black = host::HashLcdFrame(frame.data());
    EXPECT_EQ(black, host::HashLcdWords(frame.data(), frame.size()));

    frame.back() = 0x80118011u;  // the last pixel counts
    const uint64_t lastChanged = host::HashLcdFrame(frame.data());
    EXPECT_NE(lastChanged, black);

    // The last pixel goes back to black first, so that the two hashes compared below differ only
    // by the swap. Pixel 0 is made magenta because swapping two equal pixels would change nothing.
    frame.back() = 0x80108010u;
    frame[0] = 0xD469EA69u;
    const uint64_t first = host::HashLcdFrame(frame.data());
    std::swap(frame[0], frame[1]);  // the order of pixels counts
    EXPECT_NE(host::HashLcdFrame(frame.data()), first);
}

// The value 1 needs fifteen zeros in front. A fixed width keeps hashes the same length as text.
TEST(HashHex, IsSixteenLowerCaseDigitsWithLeadingZeros) {
    EXPECT_EQ(host::HashHex(0x1ull), "0000000000000001");
    EXPECT_EQ(host::HashHex(0xCBF29CE484222325ull), "cbf29ce484222325");
}

// ------------------------------------------------------------ PNG files

// A build without libpng (the PowerPC one) has PNG calls that only fail.
#define SKIP_WITHOUT_PNG()                                                 \
    do {                                                                   \
        if (!host::PngAvailable()) GTEST_SKIP() << "built without libpng"; \
    } while (0)

// The counterpart of SKIP_WITHOUT_PNG: this test runs only where the other PNG tests are skipped,
// so each build checks one side.
TEST(Png, WithoutLibpngEveryCallFailsAndSaysSo) {
    if (host::PngAvailable()) GTEST_SKIP() << "built with libpng";
    const uint8_t pixel[3] = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(host::WritePng("/tmp/never.png", 1, 1, pixel, &error));
    EXPECT_NE(error.find("no PNG support"), std::string::npos) << error;
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_FALSE(host::ReadPng("/tmp/never.png", &w, &h, &rgb, &error));
}

TEST(Png, RoundTripKeepsEveryByte) {
    SKIP_WITHOUT_PNG();
    TempDir dir;
    // An odd width, so that a row stride rounded to 4 bytes would show.
    const int w = 5;
    const int h = 3;
    std::vector<uint8_t> rgb(3 * w * h);
    // Since 37 is odd, the 45 values are all different, and a swapped or shifted byte cannot go
    // unnoticed. A row is 15 bytes, so rounding it to 16 would move the second and third rows.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    std::string error;
    ASSERT_TRUE(host::WritePng(dir.Path("a.png"), w, h, rgb.data(), &error)) << error;
    int rw = 0;
    int rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(host::ReadPng(dir.Path("a.png"), &rw, &rh, &back, &error)) << error;
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, rgb);
}

TEST(Png, ReadsGreyWithAlphaAsRgbOnBlack) {
#ifndef QBX_HAVE_PNG
    // The choice is made by the preprocessor and not by PngAvailable, because the other branch
    // uses libpng types that do not exist without png.h.
    GTEST_SKIP() << "built without libpng";
#else
    TempDir dir;
    // Written with libpng directly: a format our writer never makes.
    png_image image;
    // libpng's simplified interface expects the structure cleared and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_GA;
    // Two pixels of grey 200, one opaque and one fully transparent. Only the second shows whether
    // alpha is applied: it must read back as 0, 0, 0 and not as 200.
    const uint8_t ga[4] = {200, 255, 200, 0};
    // A row stride of 0 lets libpng work it out from the width, and the null colour map fits a
    // format without a palette. The call returns zero on failure.
    ASSERT_NE(png_image_write_to_file(&image, dir.Path("ga.png").c_str(), 0, ga, 0, nullptr), 0);
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    std::string error;
    ASSERT_TRUE(host::ReadPng(dir.Path("ga.png"), &w, &h, &rgb, &error)) << error;
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{200, 200, 200, 0, 0, 0}));
#endif
}

TEST(Png, FailuresSayWhichFile) {
    SKIP_WITHOUT_PNG();
    TempDir dir;
    { std::ofstream(dir.Path("text.png")) << "not a picture"; }
    const uint8_t pixel[3] = {1, 2, 3};
    ASSERT_TRUE(host::WritePng(dir.Path("good.png"), 1, 1, pixel));
    // Half of a good file still begins like a PNG but lacks its end, so it fails later in reading
    // than the text file does.
    const auto size = fs::file_size(dir.Path("good.png"));
    fs::copy_file(dir.Path("good.png"), dir.Path("cut.png"));
    fs::resize_file(dir.Path("cut.png"), size / 2);

    for (const char* name : {"missing.png", "text.png", "cut.png"}) {
        int w = -1;
        int h = -1;
        // The starting values -1 and {9} could not come from a picture read here, so they reveal
        // output written before the failure was known.
        std::vector<uint8_t> rgb = {9};
        std::string error;
        EXPECT_FALSE(host::ReadPng(dir.Path(name), &w, &h, &rgb, &error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_EQ(w, -1) << name;
        EXPECT_EQ(rgb, std::vector<uint8_t>{9}) << name << ": output touched on failure";
    }
    std::string error;
    EXPECT_FALSE(host::WritePng(dir.Path("no/such/folder/x.png"), 1, 1, pixel, &error));
    EXPECT_NE(error.find("x.png"), std::string::npos) << error;
    // A width of zero is refused even though the folder exists and the path could be written.
    EXPECT_FALSE(host::WritePng(dir.Path("empty.png"), 0, 1, pixel, &error));
}

TEST(LcdPng, FrameIsWrittenAsItsRgbAndMatchesItself) {
    SKIP_WITHOUT_PNG();
    TempDir dir;
    std::vector<uint32_t> frame(host::kLcdPixels, 0x80108010u);
    // Marking the first row and the very last pixel makes a flipped or shifted picture differ from
    // the expected bytes.
    for (int x = 0; x < host::kLcdWidth; ++x) frame[x] = 0xD469EA69u;  // top row magenta
    frame[host::kLcdPixels - 1] = 0x80F080F0u;                         // last pixel white
    std::string error;
    ASSERT_TRUE(host::WriteLcdFramePng(dir.Path("f.png"), frame.data(), &error)) << error;

    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(host::ReadPng(dir.Path("f.png"), &w, &h, &rgb, &error)) << error;
    ASSERT_EQ(w, host::kLcdWidth);
    ASSERT_EQ(h, host::kLcdHeight);
    std::vector<uint8_t> want(3 * host::kLcdPixels);
    host::LcdToRgb(frame.data(), frame.size(), want.data());
    EXPECT_EQ(rgb, want);

    EXPECT_TRUE(host::LcdMatchesPng(dir.Path("f.png"), frame.data(), host::kLcdWidth,
                                    host::kLcdHeight, 0, &error))
        << error;
    // Only the frame in memory changes; the file keeps the old pixel. Luma goes from 16 to 20 with
    // neutral colour, so red, green and blue each differ by 4. The tolerance is inclusive: 4
    // accepts the frame, and 3 refuses it and names the pixel as (column, row).
    frame[host::kLcdWidth + 7] = 0x80148014u;  // (7, 1): 4 levels lighter
    EXPECT_TRUE(host::LcdMatchesPng(dir.Path("f.png"), frame.data(), host::kLcdWidth,
                                    host::kLcdHeight, 4, &error))
        << error;
    EXPECT_FALSE(host::LcdMatchesPng(dir.Path("f.png"), frame.data(), host::kLcdWidth,
                                     host::kLcdHeight, 3, &error));
    EXPECT_NE(error.find("(7, 1)"), std::string::npos) << error;
    // A tolerance of 255 lets any pixel difference pass, so only the size can cause this failure.
    EXPECT_FALSE(host::LcdMatchesPng(dir.Path("f.png"), frame.data(), 216, 288, 255, &error));
    EXPECT_NE(error.find("size"), std::string::npos) << error;
}

// A null frame is a valid argument and gives a full-size picture. Its bytes are 0, darker than the
// 16, 16, 16 that the LCD's own black word 0x80108010 converts to.
TEST(LcdPng, NoFrameYetIsWrittenBlack) {
    SKIP_WITHOUT_PNG();
    TempDir dir;
    ASSERT_TRUE(host::WriteLcdFramePng(dir.Path("none.png"), nullptr));
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(host::ReadPng(dir.Path("none.png"), &w, &h, &rgb));
    EXPECT_EQ(w, host::kLcdWidth);
    EXPECT_EQ(h, host::kLcdHeight);
    EXPECT_EQ(rgb, std::vector<uint8_t>(3 * host::kLcdPixels, 0));
}

}  // namespace

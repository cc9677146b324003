// The BMP loader, on small files written by the tests themselves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/Bmp.h"
#include "graphics/Window.h"
#include "gfx_model.h"
#include "host/HostApi.h"
#include "temp_card.h"

namespace {

using gfxmodel::LcdAt;
using gfxmodel::RawPixel;

// ---------------------------------------------------------- a BMP writer

struct BmpLayout {
    // BuildBmp takes the first two characters, so the string must hold at least two.
    std::string signature = "BM";
    int32_t width = 1;
    // A negative height is written as it stands and marks a top-down file. BuildBmp does not
    // reorder anything for it: whoever sets it must also list the rows from the top.
    int32_t height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    // Wider than the 32-bit field, so that -1 can stand apart from the largest count a file can
    // claim, 0xFFFFFFFF.
    int64_t clrUsed = -1;           // -1: the number of colours listed
    std::vector<uint32_t> colours;  // 0x00RRGGBB
    // File rows in file order, pixel bytes only; padding is added.
    std::vector<std::vector<uint8_t>> rows;
    // This value goes into the file unchanged. From 40 to 4096 it also sets how many header bytes
    // are laid out, the ones past the first 40 being zero.
    uint32_t infoSize = 40;
    uint32_t gap = 0;  // bytes between colour table and pixels
    // Stores 0 as the pixel offset, though the pixels still follow the table and the gap.
    bool offBitsZero = false;
    bool dropLastPadding = false;
};

// Overwrites bytes that are already there, low byte first. The vector is not grown, so at + 2 must
// not exceed its size.
void Put16(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    (*v)[at] = static_cast<uint8_t>(x);
    (*v)[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        (*v)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// Builds the file front to back: zeroed headers, colour table, gap, rows. The pixel offset and the
// file size are patched in once the vector has grown to them. Nothing checks that the fields agree
// with the rows or colours, which is what lets a test describe a file that contradicts itself. For
// a 2 x 2 picture of 8 bits with two colours the pixels start at 54 + 8 = 62, and two rows padded
// to four bytes make 70 in all.
std::vector<uint8_t> BuildBmp(const BmpLayout& s) {
    // The fields of the 40-byte header are always written; a header size
    // that is short or absurd is only what the file claims.
    const size_t headers = 14 + (s.infoSize < 40 || s.infoSize > 4096 ? 40 : s.infoSize);
    std::vector<uint8_t> f(headers, 0);
    f[0] = static_cast<uint8_t>(s.signature[0]);
    f[1] = static_cast<uint8_t>(s.signature[1]);
    Put32(&f, 14, s.infoSize);
    Put32(&f, 18, static_cast<uint32_t>(s.width));
    Put32(&f, 22, static_cast<uint32_t>(s.height));
    Put16(&f, 26, 1);
    Put16(&f, 28, s.bits);
    Put32(&f, 30, s.compression);
    Put32(
        &f, 46,
        static_cast<uint32_t>(s.clrUsed >= 0 ? s.clrUsed : static_cast<int64_t>(s.colours.size())));
    for (uint32_t c : s.colours) {
        // Blue, green, red and a fourth byte the loader must ignore.
        f.push_back(static_cast<uint8_t>(c));
        f.push_back(static_cast<uint8_t>(c >> 8));
        f.push_back(static_cast<uint8_t>(c >> 16));
        f.push_back(0xA5);
    }
    // The filler is not zero, so a loader that took the gap for pixels would see index 119 in an
    // 8-bit file, not a plausible 0.
    f.insert(f.end(), s.gap, 0x77);
    // The size at this moment is where the pixels begin. It has to be taken after the table and
    // the gap, and before the first row goes in.
    Put32(&f, 10, s.offBitsZero ? 0 : static_cast<uint32_t>(f.size()));
    for (size_t r = 0; r < s.rows.size(); ++r) {
        std::vector<uint8_t> row = s.rows[r];
        // Padding bytes that would show as pixels if they were read as such.
        const bool last = r + 1 == s.rows.size();
        if (!(last && s.dropLastPadding))
            while (row.size() % 4 != 0) row.push_back(0xEE);
        f.insert(f.end(), row.begin(), row.end());
    }
    // Comes last because the total includes every row and its padding.
    Put32(&f, 2, static_cast<uint32_t>(f.size()));
    return f;
}

// Packs a picture row of indices (or RGB words for 24 bits) into file bytes.
std::vector<uint8_t> PackRow(const std::vector<uint32_t>& px, int bits) {
    std::vector<uint8_t> out;
    if (bits == 24) {
        for (uint32_t c : px) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c >> 16));
        }
        return out;
    }
    // One, two or eight pixels to a byte at 8, 4 and 1 bits. The division below rounds up, so nine
    // 1-bit pixels take (9 + 7) / 8 = 2 bytes.
    const int perByte = 8 / bits;
    out.assign((px.size() + static_cast<size_t>(perByte) - 1) / static_cast<size_t>(perByte), 0);
    for (size_t i = 0; i < px.size(); ++i) {
        // The first pixel of a byte sits in its highest bits: at 4 bits the shifts are 4 and then
        // 0. Values are not masked, so one too large for the depth would spill into its neighbour.
        const int shift = 8 - bits * (static_cast<int>(i % static_cast<size_t>(perByte)) + 1);
        out[i / static_cast<size_t>(perByte)] |= static_cast<uint8_t>(px[i] << shift);
    }
    // Unused low bits of the last byte are set: they must not be read.
    const size_t used = px.size() % static_cast<size_t>(perByte);
    // For 4-bit pixels 1, 2, 3 one pixel is left over, so 0x0F is ORed in and the bytes are 0x12
    // 0x3F. At 8 bits nothing is ever left over.
    if (used != 0)
        out.back() |= static_cast<uint8_t>((1u << (8 - bits * static_cast<int>(used))) - 1);
    return out;
}

// Named copies of a base file, each with one change.
struct Variant {
    std::string what;
    BmpLayout layout;
};

class Variants {
public:
    explicit Variants(const BmpLayout& base) : base_(base) {}
    template <class Change>
    void Add(const std::string& what, Change change) {
        // Each change works on a fresh copy of the base, so changes do not add up from one case to
        // the next.
        BmpLayout s = base_;
        change(s);
        list.push_back({what, s});
    }
    // Public so that a test can also append layouts that differ from the base in more than one
    // field, as RefusedFiles does.
    std::vector<Variant> list;

private:
    BmpLayout base_;
};

// Written as 0x00RRGGBB, like the colours of a layout. The tests pass them through RGB2YCC before
// comparing with a YCC32 Window or a palette.
const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Everything a refused load must leave as it was.
struct State {
    int32_t x, y, width, height, modulo;
    uint32_t flags;
    DisplayDataType type;
    // Addresses are kept beside copies of the contents. A buffer overwritten in place shows in the
    // copies, and one swapped for another of equal contents shows in the addresses.
    uint8_t* body;
    uint8_t** rows;
    std::vector<uint8_t> bytes;
    uint8_t count;
    uint32_t* colours;
    std::vector<uint32_t> colourValues;

    // Copies modulo * height bytes of the body and count colours of the palette, so both must be
    // set up before a State is taken. Prepare does that.
    State(const Window& w, const Palette& p)
        : x(w.x),
          y(w.y),
          width(w.width),
          height(w.height),
          modulo(w.modulo),
          flags(w.flags),
          type(w.dataType),
          body(w.body),
          rows(w.rowPointers),
          bytes(w.body, w.body + w.modulo * w.height),
          count(p.count),
          colours(p.colours),
          colourValues(p.colours, p.colours + p.count) {}
    bool operator==(const State& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height &&
               modulo == o.modulo && flags == o.flags && type == o.type && body == o.body &&
               rows == o.rows && bytes == o.bytes && count == o.count && colours == o.colours &&
               colourValues == o.colourValues;
    }
};

// Googletest builds a new fixture for each test, so every test starts with a TempCard of its own.
class BmpLoad : public ::testing::Test {
protected:
    TempCard card;
    // A fatal failure here keeps the test body from running without a card.
    void SetUp() override { ASSERT_TRUE(card.Ok()); }

    // Writes the bytes to the card and returns the path by which LoadBMP is to find them. Several
    // tests write one name again and again and count on the newest contents being read.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        card.Write(name, bytes);
        return "/B/system/" + name;
    }

    // A Window and palette with contents of their own, to see that a refused
    // file changes neither.
    static void Prepare(Window* w, Palette* p) {
        w->ReplaceBody(0, 0, 3, 2, YCC32, 0, nullptr);
        w->Fill(static_cast<uint32_t>(0x12345678));
        p->Resize(3);
        // Three distinct values, so that an entry that was overwritten, moved or dropped shows in
        // the comparison.
        for (int i = 0; i < 3; ++i) p->colours[i] = 0xABC00000u + static_cast<uint32_t>(i);
    }

    // arm sets up a file fault before each load.
    void ExpectRefused(
        const std::string& path, const std::string& what,
        const std::function<void()>& arm = [] {}) {
        // Both modes are tried because they treat the Window differently: 1 gives it the file's
        // shape and type, 0 keeps its own. Each gets a freshly prepared Window and palette, so
        // damage in one mode cannot hide or cause a failure in the other.
        for (int replace : {1, 0}) {
            Window w;
            Palette p(0);
            Prepare(&w, &p);
            const State before(w, p);
            arm();
            EXPECT_EQ(LoadBMP(path.c_str(), &w, &p, replace), 0) << what << " replace " << replace;
            EXPECT_TRUE(State(w, p) == before) << what << " replace " << replace;
            // No palette of the caller's: still refused, Window untouched.
            arm();
            EXPECT_EQ(LoadBMP(path.c_str(), &w, nullptr, replace), 0) << what;
            // The palette is compared here too, though it was not passed in. The snapshot from
            // before the first load still applies, since neither load may have changed anything.
            EXPECT_TRUE(State(w, p) == before) << what;
        }
    }
};

// ------------------------------------------------------------ the basics

TEST_F(BmpLoad, TwentyFourBitTwoByTwo) {
    BmpLayout s;
    s.width = 2;
    s.height = 2;
    // File order is bottom-up: red, green is the picture's row 1.
    s.rows = {PackRow({kRed, kGreen}, 24), PackRow({kBlue, kWhite}, 24)};
    const std::string path = Put("rgb.bmp", BuildBmp(s));
    Window w;
    Palette p(2);
    // Known values, so that the checks at the end can tell an untouched palette from one that was
    // resized or refilled.
    p.colours[0] = 1;
    p.colours[1] = 2;
    ASSERT_EQ(LoadBMP(path.c_str(), &w, &p, 1), 1);
    EXPECT_EQ(w.dataType, YCC32);
    EXPECT_EQ(w.width, 2);
    EXPECT_EQ(w.height, 2);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(LcdAt(w, 0, 1), RGB2YCC(kRed));
    EXPECT_EQ(LcdAt(w, 1, 1), RGB2YCC(kGreen));
    EXPECT_EQ(LcdAt(w, 0, 0), RGB2YCC(kBlue));
    EXPECT_EQ(LcdAt(w, 1, 0), RGB2YCC(kWhite));
    // A 24-bit file leaves the palette alone.
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.colours[0], 1u);
    EXPECT_EQ(p.colours[1], 2u);
}

TEST_F(BmpLoad, EightBitWithAndWithoutReplace) {
    BmpLayout s;
    s.width = 3;
    s.bits = 8;
    s.colours = {kRed, kBlue};
    // Three pixel bytes, to which BuildBmp adds one of padding, 0xEE. As an index that would be
    // 238, far above the two colours.
    s.rows = {{1, 0, 1}};
    const std::string path = Put("pal8.bmp", BuildBmp(s));

    Window w;
    Palette p(7);  // resized to the file's colours
    // Goes through the Window's own method; the other loads in these tests call the free function.
    ASSERT_EQ(w.LoadBMP(path.c_str(), &p, 1), 1);
    EXPECT_EQ(w.dataType, Indexed8);
    ASSERT_EQ(w.width, 3);
    ASSERT_EQ(w.height, 1);
    EXPECT_EQ(w.body[0], 1);
    EXPECT_EQ(w.body[1], 0);
    EXPECT_EQ(w.body[2], 1);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.colours[0], RGB2YCC(kRed));
    EXPECT_EQ(p.colours[1], RGB2YCC(kBlue));

    // Into a 3 x 1 LCD Window in its present shape: the colours themselves.
    Window lcd;
    lcd.ReplaceBody(0, 0, 3, 1, YCC32, 0, nullptr);
    // Cleared first, so that the colours checked below can only have come from the load.
    lcd.Fill(static_cast<uint32_t>(0));
    Palette q(0);
    ASSERT_EQ(LoadBMP(path.c_str(), &lcd, &q, 0), 1);
    EXPECT_EQ(lcd.dataType, YCC32);
    EXPECT_EQ(LcdAt(lcd, 0, 0), RGB2YCC(kBlue));
    EXPECT_EQ(LcdAt(lcd, 1, 0), RGB2YCC(kRed));
    EXPECT_EQ(LcdAt(lcd, 2, 0), RGB2YCC(kBlue));
    // The palette is filled even though the Window now holds colours and not indices.
    EXPECT_EQ(q.count, 2);

    // With no palette the file's colours still serve the conversion.
    lcd.Fill(static_cast<uint32_t>(0));
    ASSERT_EQ(LoadBMP(path.c_str(), &lcd, nullptr, 0), 1);
    EXPECT_EQ(LcdAt(lcd, 0, 0), RGB2YCC(kBlue));
    EXPECT_EQ(LcdAt(lcd, 1, 0), RGB2YCC(kRed));
}

TEST_F(BmpLoad, PackedRows) {
    // 4 bits: first row byte 0xB3 gives 11 then 3.
    BmpLayout four;
    four.width = 2;
    four.bits = 4;
    // All sixteen colours are alike, which makes every 4-bit value a valid index. The pixels are
    // told apart by their raw indices, not by colour.
    four.colours.assign(16, 0x101010);
    four.rows = {{0xB3}};
    Window w4;
    Palette p4(0);
    ASSERT_EQ(LoadBMP(Put("b3.bmp", BuildBmp(four)).c_str(), &w4, &p4, 1), 1);
    EXPECT_EQ(w4.dataType, Indexed4);
    EXPECT_EQ(RawPixel(w4, 0, 0), 11u);
    EXPECT_EQ(RawPixel(w4, 1, 0), 3u);
    EXPECT_EQ(p4.count, 16);

    // 1 bit, 8 wide, 0x81 with 3 padding bytes per row: 1 0 0 0 0 0 0 1.
    BmpLayout one;
    one.width = 8;
    one.height = 2;
    one.bits = 1;
    one.colours = {kWhite, kRed};
    // 0x7E is 0x81 with every bit turned over, so the upper row must read as one minus the lower.
    // Swapped rows would fail at every pixel.
    one.rows = {{0x81}, {0x7E}};
    Window w1;
    Palette p1(0);
    ASSERT_EQ(LoadBMP(Put("81.bmp", BuildBmp(one)).c_str(), &w1, &p1, 1), 1);
    EXPECT_EQ(w1.dataType, Indexed1);
    const uint32_t bottom[8] = {1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(RawPixel(w1, i, 1), bottom[i]) << i;
        EXPECT_EQ(RawPixel(w1, i, 0), 1 - bottom[i]) << i;
    }
}

// Pictures of every depth and of awkward widths, loaded both ways, against
// the picture they were written from.
TEST_F(BmpLoad, RoundTripOfEveryDepthAndWidth) {
    // A fixed seed, so that a failing size fails on the same picture when the test is run again.
    gfxmodel::Lcg rng(2024);
    // The widths lie on both sides of the byte and padding limits. At 1 bit, 8 fills a byte and 9
    // starts another, while 33 needs five bytes and so three of padding.
    for (int bits : {1, 4, 8, 24})
        for (int width : {1, 2, 3, 5, 7, 8, 9, 13, 17, 33})
            for (int height : {1, 2, 5}) {
                // At 8 bits the table is left partly filled, 200 of 256. The smaller depths get
                // all their colours, 2 or 16, and 24 bits has no table.
                const int colours = bits == 24 ? 0 : bits == 8 ? 200 : (1 << bits);
                std::vector<std::vector<uint32_t>> picture(static_cast<size_t>(height));
                BmpLayout s;
                s.width = width;
                s.height = height;
                s.bits = static_cast<uint16_t>(bits);
                for (int i = 0; i < colours; ++i) s.colours.push_back(rng.Next() & 0xFFFFFF);
                for (auto& row : picture)
                    for (int x = 0; x < width; ++x)
                        row.push_back(bits == 24 ? (rng.Next() & 0xFFFFFF)
                                                 : rng.Next() % static_cast<uint32_t>(colours));
                // The picture is kept top row first, so it is packed from its last row upwards to
                // give the bottom-up file order.
                for (int r = height - 1; r >= 0; --r)
                    s.rows.push_back(PackRow(picture[static_cast<size_t>(r)], bits));
                const std::string path = Put("rt.bmp", BuildBmp(s));
                const std::string what = std::to_string(bits) + " bits " + std::to_string(width) +
                                         "x" + std::to_string(height);

                Window w;
                Palette p(0);
                ASSERT_EQ(LoadBMP(path.c_str(), &w, &p, 1), 1) << what;
                ASSERT_EQ(w.width, width) << what;
                ASSERT_EQ(w.height, height) << what;
                Window lcd;
                lcd.ReplaceBody(0, 0, width, height, YCC32, 0, nullptr);
                // The second load goes into a YCC32 Window of the picture's size with no palette
                // passed. Paletted files must then be converted through their own table.
                ASSERT_EQ(LoadBMP(path.c_str(), &lcd, nullptr, 0), 1) << what;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint32_t v = picture[static_cast<size_t>(y)][static_cast<size_t>(x)];
                        // The colour the YCC32 Window must show: the pixel itself at 24 bits,
                        // otherwise the table entry its index selects.
                        const uint32_t colour = bits == 24 ? v : s.colours[static_cast<size_t>(v)];
                        if (bits == 24)
                            ASSERT_EQ(LcdAt(w, x, y), RGB2YCC(v)) << what << " " << x << "," << y;
                        else
                            ASSERT_EQ(RawPixel(w, x, y), v) << what << " " << x << "," << y;
                        ASSERT_EQ(LcdAt(lcd, x, y), RGB2YCC(colour))
                            << what << " " << x << "," << y;
                    }
            }
}

// ------------------------------------------------------- refused files

TEST_F(BmpLoad, RefusedFiles) {
    // Two colours and two rows of two pixels: 54 header bytes, 8 of table and 8 of padded rows.
    // The sizes and cuts further down are measured against these 70 bytes.
    BmpLayout good;
    good.width = 2;
    good.height = 2;
    good.bits = 8;
    good.colours = {kRed, kBlue};
    good.rows = {{0, 1}, {1, 0}};
    {
        // The baseline loads, so each refusal below is down to its one change.
        Window w;
        ASSERT_EQ(LoadBMP(Put("good.bmp", BuildBmp(good)).c_str(), &w, nullptr, 1), 1);
    }
    Variants cases(good);
    auto add = [&](const std::string& what, auto change) { cases.Add(what, change); };
    add("signature BA", [](BmpLayout& s) { s.signature = "BA"; });
    add("signature MB", [](BmpLayout& s) { s.signature = "MB"; });
    add("compression 1", [](BmpLayout& s) { s.compression = 1; });
    add("compression 2", [](BmpLayout& s) { s.compression = 2; });
    add("compression 3", [](BmpLayout& s) { s.compression = 3; });
    for (uint16_t bits : {uint16_t{0}, uint16_t{2}, uint16_t{16}, uint16_t{32}, uint16_t{64}})
        add("bit count " + std::to_string(bits), [bits](BmpLayout& s) { s.bits = bits; });
    add("width 0", [](BmpLayout& s) { s.width = 0; });
    add("width -2", [](BmpLayout& s) { s.width = -2; });
    add("width 4097", [](BmpLayout& s) { s.width = 4097; });
    add("width INT_MIN", [](BmpLayout& s) { s.width = INT_MIN; });
    add("height 0", [](BmpLayout& s) { s.height = 0; });
    add("height 4097", [](BmpLayout& s) { s.height = 4097; });
    add("height -4097", [](BmpLayout& s) { s.height = -4097; });
    add("height INT_MIN", [](BmpLayout& s) { s.height = INT_MIN; });
    // Refused at 8 bits, whereas 1- and 4-bit files may say 0 and mean the full table;
    // ZeroColourCountMeansTheFullTable covers those.
    add("8-bit biClrUsed 0", [](BmpLayout& s) { s.clrUsed = 0; });
    // State keeps the palette's count in 8 bits, where 256 would wrap to 0. The file also holds
    // just two of the entries it claims.
    add("biClrUsed 256", [](BmpLayout& s) { s.clrUsed = 256; });
    add("biClrUsed 0xFFFFFFFF", [](BmpLayout& s) { s.clrUsed = 0xFFFFFFFF; });
    // BuildBmp still lays out 40 header bytes for this case and the next, so the other fields are
    // in their usual places and the size field alone is wrong.
    add("12-byte header", [](BmpLayout& s) { s.infoSize = 12; });
    add("huge header", [](BmpLayout& s) { s.infoSize = 0xFFFFFFF0u; });
    // With two colours the valid indices are 0 and 1, so 2 is the first one out of range.
    add("index at the colour count", [](BmpLayout& s) { s.rows = {{0, 1}, {2, 0}}; });
    add("index 255", [](BmpLayout& s) { s.rows = {{255, 1}, {1, 0}}; });
    add("pixels missing", [](BmpLayout& s) { s.rows = {{0, 1}}; });
    // The second row is a single byte with no padding, so the file ends one byte before its last
    // pixel.
    add("last pixel missing", [](BmpLayout& s) {
        s.rows = {{0, 1}, {1}};
        s.dropLastPadding = true;
    });
    // Nine pixels pad to 12 bytes a row, 24 for both rows, but the file holds 8.
    add("width larger than the rows", [](BmpLayout& s) { s.width = 9; });
    // Forty colours would take 160 bytes. The table has 8, and with no rows the file ends there.
    add("colour table cut", [](BmpLayout& s) {
        s.clrUsed = 40;
        s.rows = {};
    });
    // Packed depths: an index above the colours read, also in the last
    // pixel of a row that does not fill its byte.
    BmpLayout four = good;
    four.bits = 4;
    four.width = 3;
    four.colours = {kRed, kBlue, kGreen};
    // The second row packs to 0x21 0x3F: the bad index 3 is in the high half of the last byte, and
    // the low half is filler. The range check has to reach that pixel.
    four.rows = {PackRow({0, 1, 2}, 4), PackRow({2, 1, 3}, 4)};
    cases.list.push_back({"4-bit index 3 of 3 colours", four});
    BmpLayout one = good;
    one.bits = 1;
    one.width = 9;
    one.colours = {kRed};
    // Nine pixels spill into a second byte, and the bad index is its highest bit. The lower seven
    // bits are filler in both rows.
    one.rows = {PackRow({0, 0, 0, 0, 0, 0, 0, 0, 0}, 1), PackRow({0, 0, 0, 0, 0, 0, 0, 0, 1}, 1)};
    cases.list.push_back({"1-bit index 1 of 1 colour", one});

    // Every case gets a file name of its own, and ExpectRefused tries it in both modes, with and
    // without a palette.
    for (size_t i = 0; i < cases.list.size(); ++i)
        ExpectRefused(Put("bad" + std::to_string(i) + ".bmp", BuildBmp(cases.list[i].layout)),
                      cases.list[i].what);

    // Files cut short anywhere, also inside the 54 header bytes.
    const std::vector<uint8_t> bytes = BuildBmp(good);
    // The colour table runs from byte 54 to 61. So 57 cuts the first entry, 61 drops the table's
    // last byte, and 62 leaves the table whole with no pixels. The final length, 65, ends inside
    // the first row's padding and loses the whole second row.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{20}, size_t{53}, size_t{54},
                     size_t{57}, size_t{61}, size_t{62}, bytes.size() - 5})
        ExpectRefused(Put("cut.bmp", std::vector<uint8_t>(bytes.begin(),
                                                          bytes.begin() + static_cast<long>(n))),
                      "cut at " + std::to_string(n));
}

TEST_F(BmpLoad, PathsThatDoNotLeadToAFile) {
    for (const char* path : {"/B/system/none.bmp", "/B/system/", "/B/system", "/C/system/x.bmp",
                             "/B/../outside.bmp", "", "system/good.bmp"})
        ExpectRefused(path, std::string("path ") + path);
    Window w;
    // A null path or Window cannot go through ExpectRefused, which takes a string and brings its
    // own Window.
    EXPECT_EQ(LoadBMP(nullptr, &w, nullptr, 1), 0);
    EXPECT_EQ(LoadBMP(Put("x.bmp", {}).c_str(), nullptr, nullptr, 1), 0);
}

TEST_F(BmpLoad, ReadsThatEndEarlyOrFailLeaveEverythingAlone) {
    BmpLayout s;
    // Five 4-bit pixels take three bytes, 0x12 0x34 0x5F, and one of padding. With 16 colours the
    // file is 54 + 64 + 12 = 130 bytes long.
    s.width = 5;
    s.height = 3;
    s.bits = 4;
    s.colours.assign(16, 0x204060);
    for (int r = 0; r < 3; ++r) s.rows.push_back(PackRow({1, 2, 3, 4, 5}, 4));
    const std::vector<uint8_t> bytes = BuildBmp(s);
    const std::string path = Put("seam.bmp", bytes);
    // Every cut of the reads, through the card's own file functions, up to
    // the last pixel byte (the padding byte after it is not needed).
    const long needed = static_cast<long>(bytes.size()) - 1;
    // With 130 bytes in the file, needed is 129: the cuts from 0 to 128 must all be refused, and
    // the load after the loop must succeed with exactly 129.
    for (long n = 0; n < needed; ++n) {
        ExpectRefused(path, "reads end after " + std::to_string(n),
                      [n] { host::TruncateReadsAfter(n); });
        // The fault is set through the host and not on this file, so it is cleared before the next
        // round writes or loads anything.
        host::ClearFileFaults();
    }
    host::TruncateReadsAfter(needed);
    Window w;
    EXPECT_EQ(LoadBMP(path.c_str(), &w, nullptr, 1), 1);
    host::ClearFileFaults();

    // Each read, seek or position query failing in turn.
    for (host::FileOp op :
         {host::FileOp::Open, host::FileOp::Read, host::FileOp::Seek, host::FileOp::Tell})
        for (int nth = 1; nth <= 4; ++nth) {
            // A fresh Window and palette each time, because a load that gets through replaces them
            // and would spoil the next comparison.
            Window v;
            Palette p(0);
            Prepare(&v, &p);
            const State before(v, p);
            host::FailFileOp(op, nth);
            const int result = LoadBMP(path.c_str(), &v, &p, 1);
            host::ClearFileFaults();
            // The loop does not fix how many calls of each kind the loader makes. It accepts two
            // outcomes: refused with nothing changed, or loaded in full down to the last pixel of
            // the bottom row.
            if (result == 0) {
                EXPECT_TRUE(State(v, p) == before) << static_cast<int>(op) << " " << nth;
            } else {
                // The fault came after the loader's last call of that kind.
                EXPECT_EQ(v.width, 5);
                EXPECT_EQ(RawPixel(v, 4, 2), 5u);
            }
        }
    // The loop above would also accept a loader that ignored a failed read but still got the
    // pixels right. This settles that a failure of the first read must refuse the file.
    Window v;
    host::FailFileOp(host::FileOp::Read, 1);
    EXPECT_EQ(LoadBMP(path.c_str(), &v, nullptr, 1), 0);
    host::ClearFileFaults();
}

// ------------------------------------------------------ accepted forms

TEST_F(BmpLoad, FormsTheFormatAllows) {
    // The same 3 x 2 8-bit picture, stored in several ways the format allows.
    const std::vector<std::vector<uint32_t>> picture = {{0, 1, 2}, {2, 2, 1}};
    BmpLayout base;
    base.width = 3;
    base.height = 2;
    base.bits = 8;
    base.colours = {kRed, kGreen, kBlue};
    base.rows = {PackRow(picture[1], 8), PackRow(picture[0], 8)};
    Variants cases(base);
    auto add = [&](const std::string& what, auto change) { cases.Add(what, change); };
    add("plain", [](BmpLayout&) {});
    // The table starts after the whole header, here at 14 + 108 = 122. A loader that assumed 40
    // bytes would find zeros at 54, and the check of colour 2 would catch it.
    add("108-byte header", [](BmpLayout& s) { s.infoSize = 108; });
    add("124-byte header", [](BmpLayout& s) { s.infoSize = 124; });
    add("gap before the pixels", [](BmpLayout& s) { s.gap = 100; });
    // With no offset given, the pixels have to be looked for right behind the colour table.
    add("bfOffBits 0", [](BmpLayout& s) { s.offBitsZero = true; });
    add("no padding after the last row", [](BmpLayout& s) { s.dropLastPadding = true; });
    add("more colours than indices", [](BmpLayout& s) {
        // The extra colours go behind the first three, making 203. Indices 0 to 2 keep their
        // meaning, so the shared checks below still hold.
        for (int i = 0; i < 200; ++i) s.colours.push_back(0x010203u * static_cast<uint32_t>(i));
    });
    // The rows are listed top first to match the negative height, and the Window must still report
    // a height of 2.
    add("top-down rows", [&](BmpLayout& s) {
        s.height = -2;
        s.rows = {PackRow(picture[0], 8), PackRow(picture[1], 8)};
    });
    for (const Variant& c : cases.list) {
        Window w;
        Palette p(0);
        ASSERT_EQ(LoadBMP(Put("form.bmp", BuildBmp(c.layout)).c_str(), &w, &p, 1), 1) << c.what;
        ASSERT_EQ(w.width, 3) << c.what;
        ASSERT_EQ(w.height, 2) << c.what;
        EXPECT_EQ(p.count, c.layout.colours.size()) << c.what;
        EXPECT_EQ(p.colours[2], RGB2YCC(kBlue)) << c.what;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(RawPixel(w, x, y),
                          picture[static_cast<size_t>(y)][static_cast<size_t>(x)])
                    << c.what << " " << x << "," << y;
    }
}

TEST_F(BmpLoad, ZeroColourCountMeansTheFullTable) {
    // Only these two depths, since an 8-bit file with a count of 0 is refused.
    for (int bits : {1, 4}) {
        BmpLayout s;
        s.width = 2;
        s.bits = static_cast<uint16_t>(bits);
        // Multiples of 0x111111 up to 15 stay within 24 bits, ending at 0xFFFFFF, and each entry
        // differs from the others.
        for (int i = 0; i < (1 << bits); ++i)
            s.colours.push_back(0x111111u * static_cast<uint32_t>(i));
        s.clrUsed = 0;
        // The second pixel is the highest index the depth can hold, 1 or 15, so a table taken as
        // shorter would make it out of range.
        s.rows = {PackRow({1, static_cast<uint32_t>((1 << bits) - 1)}, bits)};
        Window w;
        Palette p(0);
        ASSERT_EQ(LoadBMP(Put("full.bmp", BuildBmp(s)).c_str(), &w, &p, 1), 1) << bits;
        ASSERT_EQ(p.count, 1 << bits);
        for (int i = 0; i < (1 << bits); ++i)
            EXPECT_EQ(p.colours[i], RGB2YCC(s.colours[static_cast<size_t>(i)])) << bits << " " << i;
        EXPECT_EQ(RawPixel(w, 1, 0), static_cast<uint32_t>((1 << bits) - 1));
    }
}

TEST_F(BmpLoad, WithoutReplaceTheWindowKeepsItsShapeAndType) {
    // A 4 x 3 24-bit picture of distinct colours.
    BmpLayout s;
    s.width = 4;
    s.height = 3;
    // x moves the blue byte and y the green one, so a shifted or swapped pixel cannot match by
    // chance. At (3, 2) the colour is 0x104060.
    auto colourAt = [](int x, int y) {
        return static_cast<uint32_t>(0x102030 + 0x1000 * y + 0x10 * x);
    };
    for (int r = 2; r >= 0; --r) {
        std::vector<uint32_t> row;
        for (int x = 0; x < 4; ++x) row.push_back(colourAt(x, r));
        s.rows.push_back(PackRow(row, 24));
    }
    const std::string path = Put("rgb43.bmp", BuildBmp(s));

    // Smaller: only the top-left part that fits.
    Window small;
    small.ReplaceBody(0, 0, 2, 2, YCC32, 0, nullptr);
    ASSERT_EQ(LoadBMP(path.c_str(), &small, nullptr, 0), 1);
    EXPECT_EQ(small.width, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(LcdAt(small, x, y), RGB2YCC(colourAt(x, y)));

    // Placed at (1, 1): picture pixel (c, r) lands on (c - 1, r - 1).
    Window placed;
    placed.ReplaceBody(1, 1, 5, 5, YCC32, 0, nullptr);
    placed.Fill(static_cast<uint32_t>(0));
    ASSERT_EQ(LoadBMP(path.c_str(), &placed, nullptr, 0), 1);
    // Column 0 and row 0 of the picture fall outside this Window, so 3 x 2 pixels land in its
    // top-left corner. The rest must keep the 0 it was filled with.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(LcdAt(placed, x, y), x < 3 && y < 2 ? RGB2YCC(colourAt(x + 1, y + 1)) : 0u)
                << x << "," << y;

    // An RGB Window takes the RGB words; an indexed one takes nothing.
    Window rgb;
    rgb.ReplaceBody(0, 0, 4, 3, RGB32, 0, nullptr);
    ASSERT_EQ(LoadBMP(path.c_str(), &rgb, nullptr, 0), 1);
    // Compared without RGB2YCC, because here the word must arrive unconverted.
    EXPECT_EQ(LcdAt(rgb, 3, 2), colourAt(3, 2));
    Window indexed;
    indexed.ReplaceBody(0, 0, 4, 3, Indexed8, 0, nullptr);
    // The body is 4 x 3 at one byte a pixel, 12 bytes. The load reports success and must leave all
    // of them alone.
    std::memset(indexed.body, 0x5C, 12);
    ASSERT_EQ(LoadBMP(path.c_str(), &indexed, nullptr, 0), 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indexed.body[i], 0x5C);

    // A paletted file into an 8-bit Window keeps its indices.
    BmpLayout p8;
    p8.width = 2;
    p8.bits = 8;
    p8.colours = {kRed, kGreen, kBlue};
    p8.rows = {{2, 1}};
    Window w8;
    w8.ReplaceBody(0, 0, 3, 1, Indexed8, 0, nullptr);
    // The file is two pixels wide and the Window three, so the last byte must still be 9
    // afterwards.
    std::memset(w8.body, 9, 3);
    ASSERT_EQ(LoadBMP(Put("i8.bmp", BuildBmp(p8)).c_str(), &w8, nullptr, 0), 1);
    EXPECT_EQ(w8.body[0], 2);
    EXPECT_EQ(w8.body[1], 1);
    EXPECT_EQ(w8.body[2], 9);

    // An empty Window takes nothing, and the load still succeeds.
    Window empty;
    // The palette is filled from the file even when there is no body to take the pixels.
    Palette pal(0);
    ASSERT_EQ(LoadBMP(Put("i8.bmp", BuildBmp(p8)).c_str(), &empty, &pal, 0), 1);
    EXPECT_EQ(empty.body, nullptr);
    EXPECT_EQ(pal.count, 3);
}

TEST_F(BmpLoad, ReplaceTurnsAViewIntoAnOwner) {
    Window picture;
    picture.ReplaceBody(0, 0, 8, 8, YCC32, 0, nullptr);
    picture.Fill(static_cast<uint32_t>(0x33));
    Window view;
    // The view covers 4 x 4 pixels inside the picture from (2, 2) and uses the picture's memory.
    view.RebuildViewport(&picture, 2, 2, 4, 4);
    BmpLayout s;
    s.width = 2;
    s.rows = {PackRow({kRed, kBlue}, 24)};
    // Replacing must give the view a body of its own. Writing through the old one would put the
    // file's pixels into the picture, so the loop at the end checks all 64 of them for 0x33.
    ASSERT_EQ(LoadBMP(Put("v.bmp", BuildBmp(s)).c_str(), &view, nullptr, 1), 1);
    EXPECT_EQ(view.flags & kWindowNotOwner, 0u);
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(LcdAt(view, 1, 0), RGB2YCC(kBlue));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(LcdAt(picture, x, y), 0x33u);
}

}  // namespace

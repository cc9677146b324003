// Views into Windows and the four copies into LCD Windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Window.h"
#include "gfx_model.h"

namespace {

using gfxmodel::FirstDifference;
using gfxmodel::LcdAt;
using gfxmodel::LcdOf;
using gfxmodel::MakePattern;
using gfxmodel::MakeTarget;
using gfxmodel::Snapshot;

enum class Op { Clip, ClipKey, NoClip, NoClipKey };

void RunCopy(Op op, Window& dst, Window& src, Palette* pal) {
    switch (op) {
    case Op::Clip: dst.CopyClip(&src, pal); break;
    case Op::ClipKey: dst.CopyClipTransparency(&src, pal); break;
    case Op::NoClip: dst.CopyNoClip(&src, pal); break;
    case Op::NoClipKey: dst.CopyNoClipTransparency(&src, pal); break;
    }
}

bool Keyed(Op op) { return op == Op::ClipKey || op == Op::NoClipKey; }

// What the destination must hold afterwards, pixel by pixel.
std::vector<uint32_t> Expected(const Window& dst, const Window& src, const uint32_t* colours,
                               bool key) {
    std::vector<uint32_t> e = Snapshot(dst);
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i) {
            const long dx = static_cast<long>(src.x) + i;
            const long dy = static_cast<long>(src.y) + j;
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
            const uint32_t v = LcdOf(src, i, j, colours);
            if (!key || v != kLCDKey) e[static_cast<size_t>(dy * dst.width + dx)] = v;
        }
    return e;
}

struct Source {
    DisplayDataType type;
    int width;
    int height;
};

// 1- and 4-bit widths that do not fill their last byte, palettes with two
// entries that are the key (for 1-bit: entry 1).
const Source kSources[] = {
    {Indexed1, 13, 7},
    {Indexed4, 11, 6},
    {Indexed8, 9, 5},
    {YCC32, 10, 4},
};

void MakeSource(Window* src, const Source& s, Palette* pal) {
    MakePattern(src, s.type, s.width, s.height, 1234u + static_cast<uint32_t>(s.type), 200, 4);
    const int n = s.type == Indexed1 ? 2 : s.type == Indexed4 ? 16 : 200;
    std::vector<uint32_t> c =
        gfxmodel::Colours(n, s.type == Indexed1 ? std::vector<int>{1} : std::vector<int>{3, 9});
    pal->Resize(n);
    std::memcpy(pal->colours, c.data(), c.size() * sizeof(uint32_t));
}

// -------------------------------------------------------------- views

TEST(Viewport, StartsAtTheByteOfTheRequestedPixel) {
    struct Case {
        DisplayDataType type;
        int x;
        int byteOffset;  // of the view's first pixel within the source row
    } cases[] = {{Indexed1, 3, 0}, {Indexed1, 8, 1}, {Indexed1, 17, 2},
                 {Indexed4, 3, 1}, {Indexed4, 4, 2}, {Indexed8, 3, 3},
                 {YCC32, 3, 12},   {RGB32, 3, 12},   {Value16, 3, 6}};
    for (const Case& c : cases) {
        Window src;
        src.ReplaceBody(0, 0, 40, 6, c.type, 0, nullptr);
        Window view;
        view.flags = 0x00000100;
        view.RebuildViewport(&src, c.x, 2, 4, 3);
        EXPECT_EQ(view.body, src.rowPointers[2] + c.byteOffset) << c.type << " at " << c.x;
        EXPECT_EQ(view.modulo, src.modulo);
        EXPECT_EQ(view.dataType, c.type);
        EXPECT_EQ(view.width, 4);
        EXPECT_EQ(view.height, 3);
        EXPECT_EQ(view.x, 0);
        EXPECT_EQ(view.y, 0);
        EXPECT_EQ(view.flags, kWindowNotOwner | 0x100u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(view.rowPointers[i], src.rowPointers[2 + i] + c.byteOffset);
    }
}

TEST(Viewport, PixelsSeenThroughAView) {
    // The view's pixel 0 is the first pixel of the byte that holds pixel x:
    // for 1 bit at x = 3 that is source pixel 0, for 8 and 32 bits pixel 3.
    struct Case {
        DisplayDataType type;
        int x;
        int firstSourcePixel;
    } cases[] = {{Indexed1, 3, 0}, {Indexed1, 11, 8}, {Indexed4, 3, 2},
                 {Indexed4, 6, 6}, {Indexed8, 3, 3},  {YCC32, 3, 3}};
    for (const Case& c : cases) {
        Window src;
        MakePattern(&src, c.type, 24, 5, 99, 250);
        Window view;
        view.RebuildViewport(&src, c.x, 1, 8, 3);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(gfxmodel::RawPixel(view, i, j),
                          gfxmodel::RawPixel(src, c.firstSourcePixel + i, 1 + j))
                    << c.type << " " << i << "," << j;
    }
}

TEST(Viewport, ViewOfAViewKeepsTheOuterRowSpacing) {
    Window src;
    MakePattern(&src, YCC32, 50, 20, 5, 0);
    Window outer;
    outer.RebuildViewport(&src, 10, 4, 12, 8);
    Window inner;
    inner.RebuildViewport(&outer, 2, 3, 4, 2);
    EXPECT_EQ(inner.modulo, 200);
    EXPECT_EQ(LcdAt(inner, 0, 0), LcdAt(src, 12, 7));
    EXPECT_EQ(LcdAt(inner, 3, 1), LcdAt(src, 15, 8));
}

TEST(Viewport, ViewsFollowTheRealRowSpacing) {
    // Rows further apart than the width needs: a wider modulo given to the
    // Window, or a picture halved in place (which keeps its old modulo).
    Window wide;
    wide.ReplaceBody(0, 0, 6, 5, YCC32, 100, nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) LcdAt(wide, x, y) = static_cast<uint32_t>(y * 10 + x);
    Window halved;
    MakePattern(&halved, YCC32, 32, 32, 21, 0);
    halved.ScaleToHalfSize();
    Window halved8;
    MakePattern(&halved8, Indexed8, 32, 32, 22, 250);
    halved8.ScaleToHalfSize();
    for (Window* src : {&wide, &halved, &halved8}) {
        Window view;
        view.RebuildViewport(src, 2, 1, 3, 3);
        EXPECT_EQ(view.modulo, src->modulo);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(gfxmodel::RawPixel(view, i, j), gfxmodel::RawPixel(*src, 2 + i, 1 + j))
                    << src->width << " " << i << "," << j;
    }
    // A clipped copy out of the halved picture lands its pixels.
    Window dst;
    MakeTarget(&dst, 10, 10);
    halved.x = -3;
    halved.y = -2;
    std::vector<uint32_t> want = Expected(dst, halved, nullptr, false);
    dst.CopyClip(&halved, nullptr);
    EXPECT_EQ(FirstDifference(Snapshot(dst), want, 10), "");
}

TEST(Viewport, RowPointerArrayIsReusedUntilTheViewGrows) {
    Window src;
    MakePattern(&src, Indexed8, 16, 16, 7, 250);
    Window view;
    view.RebuildViewport(&src, 0, 0, 4, 10);
    uint8_t** first = view.rowPointers;
    view.RebuildViewport(&src, 1, 2, 4, 5);
    EXPECT_EQ(view.rowPointers, first);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(view.rowPointers[i], src.rowPointers[2 + i] + 1);
    // Taller than the last use and than the array: a new array of the new
    // height, every entry in it written (ASan checks the bounds).
    view.RebuildViewport(&src, 0, 3, 4, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(view.rowPointers[i], src.rowPointers[3 + i]);
    view.RebuildViewport(&src, 0, 0, 4, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(view.rowPointers[i], src.rowPointers[i]);
}

TEST(Viewport, AnOwnerMadeIntoAViewFreesItsBody) {
    Window src;
    MakePattern(&src, YCC32, 8, 8, 3, 0);
    Window w;
    w.ReplaceBody(0, 0, 30, 30, YCC32, 0, nullptr);  // leaks under ASan unless freed
    w.flags |= 0x42;
    w.RebuildViewport(&src, 1, 1, 2, 2);
    EXPECT_EQ(w.flags, kWindowNotOwner | 0x42u);
    EXPECT_EQ(w.body, src.rowPointers[1] + 4);
    // Destroying the view must leave the source's memory alone (ASan
    // reports a double free otherwise).
}

// --------------------------------------------------------------- copies

// Placements of a W x H source in a 40 x 30 destination: every edge and
// corner, one pixel in, one pixel out, wholly outside.
std::vector<std::pair<int, int>> Placements(int w, int h) {
    const int dw = 40, dh = 30;
    return {{2, 3},      {-5, -3},         {-1, 0},          {-7, 4},          {-9, 2},
            {0, -1},     {dw - 8, dh - 6}, {dw - 1, 5},      {dw - w, dh - h}, {dw - w + 1, 1},
            {5, dh - 1}, {1 - w, 1 - h},   {dw - 1, dh - 1}, {-w, 0},          {dw, 0},
            {0, -h},     {0, dh},          {-100, -100},     {dw + 50, 3},     {3, -2}};
}

// Copies every kind of source with the given operation at each placement
// into a 40 x 30 destination and compares it pixel by pixel.
void ExpectCopiesMatch(std::initializer_list<Op> ops,
                       std::vector<std::pair<int, int>> (*placements)(const Source&)) {
    for (const Source& s : kSources)
        for (Op op : ops) {
            Palette pal(0);
            Window src;
            MakeSource(&src, s, &pal);
            for (auto [px, py] : placements(s)) {
                Window dst;
                MakeTarget(&dst, 40, 30);
                src.x = px;
                src.y = py;
                std::vector<uint32_t> want = Expected(dst, src, pal.colours, Keyed(op));
                RunCopy(op, dst, src, &pal);
                EXPECT_EQ(FirstDifference(Snapshot(dst), want, 40), "")
                    << "type " << s.type << (Keyed(op) ? " keyed" : "") << " at " << px << ","
                    << py;
                EXPECT_EQ(src.x, px);  // the source's placement is left alone
                EXPECT_EQ(src.y, py);
            }
        }
}

TEST(Copy, ClippedCopiesMatchPixelByPixelAtEveryEdge) {
    ExpectCopiesMatch({Op::Clip, Op::ClipKey},
                      [](const Source& s) { return Placements(s.width, s.height); });
}

TEST(Copy, UnclippedCopiesMatchPixelByPixel) {
    ExpectCopiesMatch({Op::NoClip, Op::NoClipKey}, [](const Source& s) {
        return std::vector<std::pair<int, int>>{
            {0, 0}, {3, 5}, {40 - s.width, 30 - s.height}, {17, 0}};
    });
}

TEST(Copy, SourceLargerThanTheDestination) {
    for (const Source& s : kSources) {
        Palette pal(0);
        Window src;
        MakeSource(&src, {s.type, 53, 41}, &pal);
        src.x = -6;
        src.y = -5;
        Window dst;
        MakeTarget(&dst, 40, 30);
        std::vector<uint32_t> want = Expected(dst, src, pal.colours, false);
        dst.CopyClip(&src, &pal);
        EXPECT_EQ(FirstDifference(Snapshot(dst), want, 40), "") << s.type;
    }
}

TEST(Copy, ScreenSizedCases) {
    Window src;
    MakePattern(&src, YCC32, 20, 10, 11, 0);
    src.x = -5;
    src.y = -3;
    Window dst;
    MakeTarget(&dst, 288, 216);
    std::vector<uint32_t> before = Snapshot(dst);
    dst.CopyClip(&src, nullptr);
    for (int y = 0; y < 216; ++y)
        for (int x = 0; x < 288; ++x) {
            const uint32_t want = (x <= 14 && y <= 6) ? LcdAt(src, x + 5, y + 3)
                                                      : before[static_cast<size_t>(y * 288 + x)];
            ASSERT_EQ(LcdAt(dst, x, y), want) << x << "," << y;
        }

    Window big;
    MakePattern(&big, YCC32, 16, 16, 12, 0);
    big.x = 280;
    big.y = 210;
    MakeTarget(&dst, 288, 216);
    before = Snapshot(dst);
    dst.CopyClip(&big, nullptr);
    int changed = 0;
    for (int y = 0; y < 216; ++y)
        for (int x = 0; x < 288; ++x)
            if (LcdAt(dst, x, y) != before[static_cast<size_t>(y * 288 + x)]) {
                ++changed;
                EXPECT_EQ(LcdAt(dst, x, y), LcdAt(big, x - 280, y - 210));
            }
    EXPECT_EQ(changed, 8 * 6);
}

TEST(Copy, DestinationPlacementIsIgnored) {
    Window src;
    MakePattern(&src, YCC32, 4, 4, 13, 0);
    src.x = 2;
    src.y = 1;
    for (Op op : {Op::Clip, Op::ClipKey, Op::NoClip, Op::NoClipKey}) {
        Window plain, moved;
        MakeTarget(&plain, 10, 10);
        MakeTarget(&moved, 10, 10);
        moved.x = 5;
        moved.y = -3;
        RunCopy(op, plain, src, nullptr);
        RunCopy(op, moved, src, nullptr);
        EXPECT_EQ(Snapshot(plain), Snapshot(moved));
        EXPECT_EQ(LcdAt(plain, 2, 1), LcdAt(src, 0, 0));
    }
}

TEST(Copy, NothingToDraw) {
    // Sources and destinations the copies cannot use change nothing.
    Window rgb;
    MakePattern(&rgb, RGB32, 4, 4, 1, 0);
    Window cells;
    cells.ReplaceBody(0, 0, 4, 4, Value16, 0, nullptr);
    cells.Fill(static_cast<uint16_t>(7));
    Window zeroWidth;
    zeroWidth.ReplaceBody(0, 0, 0, 4, YCC32, 0, nullptr);
    Window zeroHeight;
    zeroHeight.ReplaceBody(0, 0, 4, 0, YCC32, 0, nullptr);
    Window empty;
    Window badType;
    MakePattern(&badType, YCC32, 4, 4, 2, 0);
    badType.dataType = static_cast<DisplayDataType>(9);
    Window paletted;  // indices, but no palette given
    MakePattern(&paletted, Indexed8, 4, 4, 3, 10);
    Window* sources[] = {&rgb, &cells, &zeroWidth, &zeroHeight, &empty, &badType, &paletted};
    for (Window* s : sources)
        for (Op op : {Op::Clip, Op::ClipKey, Op::NoClip, Op::NoClipKey}) {
            Window dst;
            MakeTarget(&dst, 8, 8);
            std::vector<uint32_t> before = Snapshot(dst);
            RunCopy(op, dst, *s, nullptr);
            EXPECT_EQ(Snapshot(dst), before) << s->dataType << " " << s->width << "x" << s->height;
        }

    // Destinations that are no LCD Window, or have no pixels.
    Window src;
    MakePattern(&src, YCC32, 4, 4, 4, 0);
    for (DisplayDataType type : {RGB32, Indexed8, Value16}) {
        Window dst;
        MakePattern(&dst, type, 8, 8, 5, 10);
        std::vector<uint8_t> before(dst.body, dst.body + dst.modulo * 8);
        for (Op op : {Op::Clip, Op::ClipKey, Op::NoClip, Op::NoClipKey}) {
            RunCopy(op, dst, src, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(dst.body, dst.body + dst.modulo * 8), before) << type;
        }
    }
    Window noPixels;
    noPixels.dataType = YCC32;
    noPixels.CopyClip(&src, nullptr);
    noPixels.CopyClipTransparency(&src, nullptr);
}

TEST(Copy, ColourKeyIsTestedAfterThePaletteLookUp) {
    // An 8-bit source row: index 9's colour is the key although 9 is not
    // special; index 0 has an ordinary colour.
    Window src;
    src.ReplaceBody(0, 0, 4, 1, Indexed8, 0, nullptr);
    const uint8_t row[4] = {9, 0, 9, 1};
    std::memcpy(src.body, row, 4);
    Palette pal(10);
    std::vector<uint32_t> c = gfxmodel::Colours(10, {9});
    std::memcpy(pal.colours, c.data(), 40);
    for (bool clipped : {false, true}) {
        Window dst;
        dst.ReplaceBody(0, 0, 4, 1, YCC32, 0, nullptr);
        dst.Fill(static_cast<uint32_t>(0x11111111));
        if (clipped)
            dst.CopyClipTransparency(&src, &pal);
        else
            dst.CopyNoClipTransparency(&src, &pal);
        EXPECT_EQ(LcdAt(dst, 0, 0), 0x11111111u);
        EXPECT_EQ(LcdAt(dst, 1, 0), c[0]);
        EXPECT_EQ(LcdAt(dst, 2, 0), 0x11111111u);
        EXPECT_EQ(LcdAt(dst, 3, 0), c[1]);
        // The opaque copies store the key word.
        if (clipped)
            dst.CopyClip(&src, &pal);
        else
            dst.CopyNoClip(&src, &pal);
        EXPECT_EQ(LcdAt(dst, 0, 0), kLCDKey);
        EXPECT_EQ(LcdAt(dst, 2, 0), kLCDKey);
    }

    // A 32-bit source, no palette: its own key words are skipped.
    Window words;
    words.ReplaceBody(0, 0, 3, 1, YCC32, 0, nullptr);
    LcdAt(words, 0, 0) = kLCDKey;
    LcdAt(words, 1, 0) = kLCDBlack;
    LcdAt(words, 2, 0) = kLCDKey ^ 1;
    Window dst;
    dst.ReplaceBody(0, 0, 3, 1, YCC32, 0, nullptr);
    dst.Fill(static_cast<uint32_t>(5));
    dst.CopyNoClipTransparency(&words, nullptr);
    EXPECT_EQ(LcdAt(dst, 0, 0), 5u);
    EXPECT_EQ(LcdAt(dst, 1, 0), kLCDBlack);
    EXPECT_EQ(LcdAt(dst, 2, 0), kLCDKey ^ 1);
}

// A clipped copy reads and writes rows as views aimed at the cut would: from
// the first row on at the spacing of rows 0 and 1, whatever the row
// pointers of the other rows say.
TEST(Copy, ClippedCopiesOfUnevenRowsGoAsViewsWould) {
    for (const Source& sc : kSources)
        for (Op op : {Op::Clip, Op::ClipKey})
            for (bool unevenSource : {true, false}) {
                Palette pal(0);
                Window even;
                Window uneven;
                MakeSource(&even, sc, &pal);
                MakeSource(&uneven, sc, &pal);
                Window dst;
                Window want;
                MakeTarget(&dst, 12, 9);
                MakeTarget(&want, 12, 9);
                // Cut at the left and top; rows 2 and 3 of the source (or of
                // the destination) swapped.
                even.x = uneven.x = -2;
                even.y = uneven.y = -1;
                Window& swapped = unevenSource ? uneven : dst;
                std::swap(swapped.rowPointers[2], swapped.rowPointers[3]);
                RunCopy(op, want, even, &pal);
                RunCopy(op, dst, uneven, &pal);
                if (!unevenSource) std::swap(dst.rowPointers[2], dst.rowPointers[3]);
                EXPECT_EQ(FirstDifference(Snapshot(dst), Snapshot(want), 12), "")
                    << "type " << sc.type << (Keyed(op) ? " keyed" : "")
                    << (unevenSource ? " uneven source" : " uneven destination");
            }
}

TEST(Copy, PackedSourceRows) {
    // 1 bit: the first pixel of a row is bit 7 of its first byte, the ninth
    // bit 7 of the second. 4 bits: 0x12 0x34 gives entries 1, 2, 3, 4.
    Palette pal(16);
    for (int i = 0; i < 16; ++i) pal.colours[i] = 0x70000000u + static_cast<uint32_t>(i);
    Window bits;
    bits.ReplaceBody(0, 0, 10, 1, Indexed1, 0, nullptr);
    bits.body[0] = 0x81;
    bits.body[1] = 0x80;
    Window nibbles;
    nibbles.ReplaceBody(0, 0, 4, 1, Indexed4, 0, nullptr);
    nibbles.body[0] = 0x12;
    nibbles.body[1] = 0x34;
    Window dst;
    dst.ReplaceBody(0, 0, 10, 2, YCC32, 0, nullptr);
    nibbles.y = 1;
    dst.CopyNoClip(&bits, &pal);
    dst.CopyNoClip(&nibbles, &pal);
    const uint32_t p0 = 0x70000000u, p1 = 0x70000001u;
    const uint32_t want0[10] = {p1, p0, p0, p0, p0, p0, p0, p1, p1, p0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(LcdAt(dst, i, 0), want0[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LcdAt(dst, i, 1), 0x70000001u + static_cast<uint32_t>(i));
}

}  // namespace

// Colour-keyed copies of LCD words at every row width up to three groups of
// eight words, where the last group of a row overlaps the one before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/Window.h"
#include "gfx_model.h"

namespace {

using gfxmodel::FirstDifference;
using gfxmodel::MakePattern;
using gfxmodel::MakeTarget;
using gfxmodel::RawPixel;
using gfxmodel::Snapshot;

TEST(KeyedRows, EveryWidthKeepsTheDestinationUnderTheKey) {
    const int dw = 40;
    const int dh = 6;
    for (int w = 1; w <= 25; ++w)
        for (bool clipped : {false, true}) {
            Window src;
            MakePattern(&src, YCC32, w, 3, 900u + static_cast<uint32_t>(w), 0, 3);
            // Clipped: placed one pixel past the left edge, so the copy is
            // a view one word narrower.
            src.x = clipped ? -1 : 7;
            src.y = 2;
            Window dst;
            MakeTarget(&dst, dw, dh);
            std::vector<uint32_t> want = Snapshot(dst);
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < w; ++x) {
                    const int px = src.x + x;
                    if (px < 0) continue;
                    const uint32_t v = RawPixel(src, x, y);
                    if (v != kLCDKey) want[static_cast<size_t>((src.y + y) * dw + px)] = v;
                }
            if (clipped)
                dst.CopyClipTransparency(&src, nullptr);
            else
                dst.CopyNoClipTransparency(&src, nullptr);
            EXPECT_EQ(FirstDifference(Snapshot(dst), want, dw), "")
                << "width " << w << (clipped ? " clipped" : "");
        }
}

}  // namespace

// The window's icon is the picture of the committed icon files (which the
// mkicons test checks against the art), not a drawing of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/window_icon.h"
#include "frontend/window_icon_art.h"
#include "host/Png.h"

namespace {

// For each scale factor, the file of the matching size is decoded and compared pixel by pixel with
// what WindowIconPixels returns.
TEST(WindowIcon, IsThePictureOfTheIconFiles) {
    if (!host::PngAvailable()) GTEST_SKIP() << "this build reads no PNG files";
    for (int factor : {1, 2}) {
        const int size = frontend::kIconArtSize * factor;
        const std::string path =
            std::string(QBX_SOURCE_DIR) + "/art/icons/quibrox-" + std::to_string(size) + ".png";
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        std::string error;
        // A failed ASSERT leaves the whole test, so a bad file at factor 1 means factor 2 is not
        // tried.
        ASSERT_TRUE(host::ReadPng(path, &width, &height, &rgb, &error)) << path << ": " << error;
        ASSERT_EQ(width, size);
        ASSERT_EQ(height, size);
        const std::vector<uint32_t> icon = frontend::WindowIconPixels(factor);
        // The loop below is bounded by icon but also indexes rgb, so a wrong size must stop here.
        ASSERT_EQ(icon.size(), static_cast<size_t>(size) * size);
        int differ = 0;
        for (size_t i = 0; i < icon.size(); ++i) {
            // Packed as opaque ARGB: bytes 12, 34, 56 (hex) become 0xFF123456, so an icon pixel
            // with any other alpha counts as different.
            const uint32_t fromFile = 0xFF000000u | uint32_t{rgb[3 * i]} << 16 |
                                      uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
            if (icon[i] != fromFile) ++differ;
        }
        EXPECT_EQ(differ, 0) << size << "-pixel icon: " << differ << " pixels differ from " << path;
    }
}

}  // namespace

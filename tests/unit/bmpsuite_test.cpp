// The BMP loader on the public BMP Suite: every file of a form the loader
// reads gives the pixels an independent decoder (ImageMagick) gives; every
// other file is refused and changes nothing. Run under the sanitizers, this
// also shows that no file makes the loader read or write out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/Bmp.h"
#include "graphics/Window.h"
#include "gfx_model.h"
#include "host/HostApi.h"

namespace {

const std::string kSuite = std::string(QBX_FIXTURES) + "/bmpsuite";

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, rows top to bottom
};

// A binary PPM with a maximum value of 255.
bool ReadPpm(const std::string& path, Image* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image->width >> image->height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255) return false;
    in.get();  // the one whitespace byte before the pixels
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    if (bytes.size() != 3 * n) return false;
    image->rgb.resize(n);
    for (size_t i = 0; i < n; ++i)
        image->rgb[i] =
            static_cast<uint32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
    return true;
}

// What each file of the suite must do. A reference names the PPM of
// reference/ the pixels must equal; an empty one means the file is refused.
// Files b/badfilesize.bmp and b/badplanes.bmp differ from g/pal1.bmp only
// in header fields the loader does not read (bfSize, biPlanes), so they
// must give its pixels. q/pal8os2v2.bmp and q/pal8os2v2-sz.bmp hold the
// colour table and pixels of g/pal8.bmp byte for byte after a 64-byte
// header (the reference decoder misreads their colour table, so they are
// compared with g/pal8.bmp's reference).
const std::map<std::string, std::string> kExpected = {
    // Good files of the forms the loader reads.
    {"g/pal1.bmp", "g_pal1"},
    {"g/pal1bg.bmp", "g_pal1bg"},
    {"g/pal1wb.bmp", "g_pal1wb"},
    {"g/pal4.bmp", "g_pal4"},
    {"g/pal4gs.bmp", "g_pal4gs"},
    {"g/pal8.bmp", "g_pal8"},
    {"g/pal8gs.bmp", "g_pal8gs"},
    {"g/pal8nonsquare.bmp", "g_pal8nonsquare"},
    {"g/pal8topdown.bmp", "g_pal8topdown"},
    {"g/pal8v4.bmp", "g_pal8v4"},
    {"g/pal8v5.bmp", "g_pal8v5"},
    {"g/pal8w124.bmp", "g_pal8w124"},
    {"g/pal8w125.bmp", "g_pal8w125"},
    {"g/pal8w126.bmp", "g_pal8w126"},
    {"g/rgb24.bmp", "g_rgb24"},
    {"g/rgb24pal.bmp", "g_rgb24pal"},
    {"q/pal1p1.bmp", "q_pal1p1"},
    {"q/pal8offs.bmp", "q_pal8offs"},
    {"q/pal8os2v2-40sz.bmp", "q_pal8os2v2-40sz"},
    {"q/pal8os2v2-sz.bmp", "g_pal8"},
    {"q/pal8os2v2.bmp", "g_pal8"},
    {"q/rgb24largepal.bmp", "q_rgb24largepal"},
    {"q/rgb24lprof.bmp", "q_rgb24lprof"},
    {"q/rgb24prof.bmp", "q_rgb24prof"},
    {"q/rgb24prof2.bmp", "q_rgb24prof2"},
    {"b/badbitssize.bmp", "b_badbitssize"},
    {"b/baddens1.bmp", "b_baddens1"},
    {"b/baddens2.bmp", "b_baddens2"},
    {"b/badheadersize.bmp", "b_badheadersize"},
    {"b/badfilesize.bmp", "g_pal1"},
    {"b/badplanes.bmp", "g_pal1"},
    // Compressed (run-length, bit fields, Huffman, JPEG, PNG).
    {"g/pal4rle.bmp", ""},
    {"g/pal8rle.bmp", ""},
    {"q/pal4rlecut.bmp", ""},
    {"q/pal4rletrns.bmp", ""},
    {"q/pal8rlecut.bmp", ""},
    {"q/pal8rletrns.bmp", ""},
    {"b/badrle.bmp", ""},
    {"b/badrle4.bmp", ""},
    {"b/badrle4bis.bmp", ""},
    {"b/badrle4ter.bmp", ""},
    {"b/badrlebis.bmp", ""},
    {"b/badrleter.bmp", ""},
    {"b/rletopdown.bmp", ""},
    {"q/pal1huffmsb.bmp", ""},
    {"q/rgb24jpeg.bmp", ""},
    {"q/rgb24png.bmp", ""},
    {"q/rgb24rle24.bmp", ""},
    {"q/rgba32abf.bmp", ""},
    // Bit counts other than 1, 4, 8 and 24.
    {"g/rgb16-565.bmp", ""},
    {"g/rgb16-565pal.bmp", ""},
    {"g/rgb16.bmp", ""},
    {"g/rgb16bfdef.bmp", ""},
    {"g/rgb32.bmp", ""},
    {"g/rgb32bf.bmp", ""},
    {"g/rgb32bfdef.bmp", ""},
    {"q/pal2.bmp", ""},
    {"q/pal2color.bmp", ""},
    {"q/rgb16-231.bmp", ""},
    {"q/rgb16-3103.bmp", ""},
    {"q/rgb16faketrns.bmp", ""},
    {"q/rgb32-111110.bmp", ""},
    {"q/rgb32-7187.bmp", ""},
    {"q/rgb32-xbgr.bmp", ""},
    {"q/rgb32fakealpha.bmp", ""},
    {"q/rgb32h52.bmp", ""},
    {"q/rgba16-1924.bmp", ""},
    {"q/rgba16-4444.bmp", ""},
    {"q/rgba16-5551.bmp", ""},
    {"q/rgba32-1.bmp", ""},
    {"q/rgba32-1010102.bmp", ""},
    {"q/rgba32-2.bmp", ""},
    {"q/rgba32-61754.bmp", ""},
    {"q/rgba32-81284.bmp", ""},
    {"q/rgba32h56.bmp", ""},
    {"q/rgba64.bmp", ""},
    {"b/badbitcount.bmp", ""},
    {"b/rgb16-880.bmp", ""},
    // Headers shorter than 40 bytes (the old 12- and 16-byte forms).
    {"g/pal8os2.bmp", ""},
    {"q/pal8os2-hs.bmp", ""},
    {"q/pal8os2-sz.bmp", ""},
    {"q/pal8os2sp.bmp", ""},
    {"q/pal8os2v2-16.bmp", ""},
    // Colour tables the 8-bit count cannot hold: the full 256 (biClrUsed
    // 0), 300, or an absurd count.
    {"g/pal8-0.bmp", ""},
    {"q/pal8oversizepal.bmp", ""},
    {"b/badpalettesize.bmp", ""},
    // Indices without a colour, a negative width, a picture too large, a
    // file cut short, and no 'BM' signature.
    {"b/pal8badindex.bmp", ""},
    {"b/badwidth.bmp", ""},
    {"b/reallybig.bmp", ""},
    {"b/shortfile.bmp", ""},
    {"x/ba-bm.bmp", ""},
};

class BmpSuite : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = host::CardDir();
        host::SetCardDir(kSuite);
    }
    void TearDown() override { host::SetCardDir(previous_); }

private:
    std::string previous_;
};

TEST_F(BmpSuite, EveryFileHasAnExpectation) {
    std::set<std::string> onDisk;
    for (const char* folder : {"g", "q", "b", "x"})
        for (const auto& e : std::filesystem::directory_iterator(kSuite + "/" + folder))
            if (e.path().extension() == ".bmp")
                onDisk.insert(std::string(folder) + "/" + e.path().filename().string());
    std::set<std::string> listed;
    for (const auto& [file, ref] : kExpected) listed.insert(file);
    EXPECT_EQ(onDisk, listed);
}

TEST_F(BmpSuite, ReadableFilesMatchTheReferenceDecoder) {
    int compared = 0;
    for (const auto& [file, ref] : kExpected) {
        if (ref.empty()) continue;
        Image image;
        ASSERT_TRUE(ReadPpm(kSuite + "/reference/" + ref + ".ppm", &image)) << ref;
        const std::string path = "/B/" + file;

        // Reshaped to the file: indices and the palette, or LCD words.
        Window w;
        Palette p(0);
        ASSERT_EQ(LoadBMP(path.c_str(), &w, &p, 1), 1) << file;
        ASSERT_EQ(w.width, image.width) << file;
        ASSERT_EQ(w.height, image.height) << file;
        // Into an LCD Window of the picture's size, with no palette.
        Window lcd;
        lcd.ReplaceBody(0, 0, image.width, image.height, YCC32, 0, nullptr);
        ASSERT_EQ(LoadBMP(path.c_str(), &lcd, nullptr, 0), 1) << file;

        int wrong = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint32_t want = RGB2YCC(image.rgb[static_cast<size_t>(y * image.width + x)]);
                uint32_t got;
                if (w.dataType == YCC32) {
                    got = gfxmodel::LcdAt(w, x, y);
                } else {
                    const uint32_t index = gfxmodel::RawPixel(w, x, y);
                    ASSERT_LT(index, p.count) << file;
                    got = p.colours[index];
                }
                if (got != want || gfxmodel::LcdAt(lcd, x, y) != want) {
                    if (wrong++ < 3)
                        ADD_FAILURE()
                            << file << " pixel " << x << "," << y << ": " << std::hex << got
                            << " / " << gfxmodel::LcdAt(lcd, x, y) << " want " << want;
                }
            }
        EXPECT_EQ(wrong, 0) << file;
        ++compared;
    }
    EXPECT_EQ(compared, 31);
}

TEST_F(BmpSuite, OtherFilesAreRefusedAndChangeNothing) {
    for (const auto& [file, ref] : kExpected) {
        if (!ref.empty()) continue;
        const std::string path = "/B/" + file;
        for (int replace : {1, 0}) {
            Window w;
            w.ReplaceBody(0, 0, 4, 4, YCC32, 0, nullptr);
            w.Fill(static_cast<uint32_t>(0x5A5A5A5A));
            uint8_t* body = w.body;
            Palette p(2);
            p.colours[0] = 1;
            p.colours[1] = 2;
            uint32_t* colours = p.colours;
            EXPECT_EQ(LoadBMP(path.c_str(), &w, &p, replace), 0) << file;
            EXPECT_EQ(w.body, body) << file;
            EXPECT_EQ(w.width, 4) << file;
            EXPECT_EQ(w.dataType, YCC32) << file;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(gfxmodel::LcdAt(w, x, y), 0x5A5A5A5Au) << file;
            EXPECT_EQ(p.count, 2) << file;
            EXPECT_EQ(p.colours, colours) << file;
            EXPECT_EQ(p.colours[1], 2u) << file;
        }
    }
}

}  // namespace

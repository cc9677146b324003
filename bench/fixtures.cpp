/*
 * Builds the inputs that benchmarks read from disk: temporary folders, level texts and whole
 * cards. MakeCardWith does the assembling: it makes the system folder, copies the font, copies the
 * cell sheet or converts it through WritePalettedSheet, and writes a level text, which MakeCard
 * and MakeSolvedCard take from the two level generators. Failures travel back as false or an empty
 * string. MakeTempDir remembers its folders in a shared list until RemoveTempDirs deletes them, so
 * that call must follow the last use of the cards.
 */
#include "bench/fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace bench {

namespace {

std::vector<std::string>& TempDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

}  // namespace

std::string MakeTempDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/qbx-bench-" + tag + "-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, terminated buffer; the finished
    // path is read back from it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return "";
    TempDirs().push_back(buffer.data());
    return std::string(buffer.data());
}

void RemoveTempDirs() {
    // The error_code overload does not throw on a file system error, so one folder that cannot be
    // removed does not stop the others.
    std::error_code ignored;
    for (const std::string& dir : TempDirs()) std::filesystem::remove_all(dir, ignored);
    TempDirs().clear();
}

bool ReadFile(const std::string& path, std::string* text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    text->clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // buffered data that could not be written.
    return std::fclose(f) == 0 && wrote;
}

std::string SourceDir() { return QBX_SOURCE_DIR; }

namespace {

// Little-endian read, so bytes 36 00 00 00 (hex) give 54. The uint8_t cast prevents sign
// extension. The caller must keep at + bytes within b.
uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

void PutLe(std::string* b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

bool WritePalettedSheet(const std::string& source, const std::string& out) {
    std::string in;
    // 54 bytes are the 14-byte file header and the 40-byte info header, which hold every header
    // field read below.
    if (!ReadFile(source, &in) || in.size() < 54 || in[0] != 'B' || in[1] != 'M') return false;
    const uint32_t offset = Le(in, 10, 4);
    const int32_t width = static_cast<int32_t>(Le(in, 18, 4));
    // Signed, because a negative height in a BMP means that rows run from the top down; the sign
    // is written back unchanged.
    const int32_t rawHeight = static_cast<int32_t>(Le(in, 22, 4));
    if (Le(in, 28, 2) != 24 || Le(in, 30, 4) != 0 || width <= 0 || rawHeight == 0) return false;
    const bool bottomUp = rawHeight > 0;
    const int32_t height = bottomUp ? rawHeight : -rawHeight;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, padded to 16.
    const size_t inStride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    if (offset + inStride * static_cast<size_t>(height) > in.size()) return false;

    // Rows kept in file order (bottom-up when the source is), so only the
    // pixel form changes.
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indices;
    for (int32_t r = 0; r < height; ++r) {
        const size_t row = offset + inStride * static_cast<size_t>(r);
        for (int32_t c = 0; c < width; ++c) {
            const uint32_t bgr = Le(in, row + 3 * static_cast<size_t>(c), 3);
            size_t k = 0;
            while (k < colours.size() && colours[k] != bgr) ++k;
            if (k == colours.size()) {
                // The loader's palette holds at most 255 colours.
                if (colours.size() == 255) return false;
                colours.push_back(bgr);
            }
            indices.push_back(static_cast<uint8_t>(k));
        }
    }
    const size_t outStride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
    const uint32_t nColours = static_cast<uint32_t>(colours.size());
    // Pixels start after both headers and the palette's 4-byte entries: 3 colours give 14 + 40 +
    // 12 = 66.
    const uint32_t bitsOffset = 14 + 40 + 4 * nColours;
    const uint32_t imageSize = static_cast<uint32_t>(outStride * static_cast<size_t>(height));
    std::string b = "BM";
    PutLe(&b, bitsOffset + imageSize, 4);
    PutLe(&b, 0, 4);
    PutLe(&b, bitsOffset, 4);
    PutLe(&b, 40, 4);
    PutLe(&b, static_cast<uint32_t>(width), 4);
    PutLe(&b, static_cast<uint32_t>(rawHeight), 4);
    PutLe(&b, 1, 2);
    PutLe(&b, 8, 2);
    PutLe(&b, 0, 4);
    PutLe(&b, imageSize, 4);
    PutLe(&b, 2835, 4);
    PutLe(&b, 2835, 4);
    PutLe(&b, nColours, 4);  // only the colours used
    PutLe(&b, 0, 4);
    // Colours were read with blue in the low byte, so this writes blue, green, red and a zero, as
    // a BMP palette entry needs.
    for (uint32_t c : colours) PutLe(&b, c, 4);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = indices.data() + static_cast<size_t>(r) * static_cast<size_t>(width);
        b.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width));
        b.append(outStride - static_cast<size_t>(width), '\0');
    }
    return WriteFile(out, b);
}

std::string GeneratedLevel(int width, int height, int nBoxes, bool pillars) {
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(width, ' '));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool pillar = pillars && x % 6 == 0 && y % 5 == 0;
            if (border || pillar) rows[y][x] = '#';
        }
    }
    // Boxes on a coarse grid away from the walls, each with a goal beside
    // it; the player in the middle.
    int placed = 0;
    // A 40 x 30 level has 6 rows of 7 spots, of which pillars block 2, so 30 boxes fit. When the
    // grid runs out, fewer are placed.
    for (int y = 3; y + 3 < height && placed < nBoxes; y += 4) {
        for (int x = 3; x + 4 < width && placed < nBoxes; x += 5) {
            if (rows[y][x] != ' ' || rows[y][x + 1] != ' ') continue;
            rows[y][x] = '$';
            rows[y][x + 1] = '.';
            ++placed;
        }
    }
    // Chosen after the boxes, so that the player steps right from the middle past any cell already
    // taken.
    int px = width / 2;
    int py = height / 2;
    while (rows[py][px] != ' ') ++px;
    rows[py][px] = '@';
    std::string text =
        "; generated " + std::to_string(width) + " x " + std::to_string(height) + "\n";
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

std::string OnePushLevel(int width, int height, int nBoxes, bool pillars) {
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(width, ' '));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool pillar = pillars && x % 6 == 0 && y % 5 == 0;
            if (border || pillar) rows[y][x] = '#';
        }
    }
    // The player in the middle, the last box right of it and its goal
    // beyond; the others already on their goals, on a coarse grid.
    int px = width / 2;
    const int py = height / 2;
    // Player, box and goal need three free cells side by side, so this steps right past pillars.
    // At 40 x 30, columns 20 to 22 are free at once.
    while (px + 3 < width &&
           (rows[py][px] != ' ' || rows[py][px + 1] != ' ' || rows[py][px + 2] != ' '))
        ++px;
    rows[py][px] = '@';
    rows[py][px + 1] = '$';
    rows[py][px + 2] = '.';
    int placed = 1;
    for (int y = 2; y + 2 < height && placed < nBoxes; y += 2) {
        for (int x = 2; x + 2 < width && placed < nBoxes; x += 2) {
            // Keeps the player's row clear from one cell left of the player to one beyond the
            // goal, so no other box blocks the push.
            if (rows[y][x] != ' ' || (y == py && x >= px - 1 && x <= px + 3)) continue;
            rows[y][x] = '*';
            ++placed;
        }
    }
    std::string text = "; one push solves it\n";
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// Appends whole copies, so the text may exceed minBytes. An empty set is refused because the loop
// would never end.
std::string BigLevelFile(size_t minBytes) {
    std::string set;
    if (!ReadFile(SourceDir() + "/tests/fixtures/levels/microban/microban.txt", &set) ||
        set.empty())
        return "";
    std::string text;
    while (text.size() < minBytes) text += set;
    return text;
}

bool MakeCardWith(const std::string& dir, bool paletted, const std::string& level) {
    const std::string system = dir + "/system";
    // mkdir also fails when system already exists, so a card can be made only once in a folder.
    if (mkdir(system.c_str(), 0755) != 0) return false;
    const std::string card = SourceDir() + "/card/system";
    std::string font;
    std::string cells;
    if (!ReadFile(card + "/qbxfont8.bmp", &font) || !WriteFile(system + "/qbxfont8.bmp", font))
        return false;
    if (paletted) {
        if (!WritePalettedSheet(card + "/qbxcel16.bmp", system + "/qbxcel16.bmp")) return false;
    } else if (!ReadFile(card + "/qbxcel16.bmp", &cells) ||
               !WriteFile(system + "/qbxcel16.bmp", cells)) {
        return false;
    }
    return WriteFile(system + "/bench.qbl", level);
}

bool MakeCard(const std::string& dir, bool paletted) {
    return MakeCardWith(dir, paletted, GeneratedLevel(40, 30, 30, true));
}

bool MakeSolvedCard(const std::string& dir) {
    return MakeCardWith(dir, false, OnePushLevel(40, 30, 30, true));
}

}  // namespace bench

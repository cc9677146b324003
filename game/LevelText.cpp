// Level files as text: the reader that the counter, the loader and the
// level-checking tool share.
#include "game/LevelText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "shell/CameraServices.h"

int BuildLevelPath(char* path, const char* fileName, size_t maxNameLength) {
    path[0] = '\0';
    if (fileName == nullptr) return 0;
    // Stop reading the name as soon as it cannot fit any more: the buffer
    // bounds the read, not the name's NUL.
    size_t nameLength = 0;
    while (nameLength < maxNameLength && fileName[nameLength] != '\0') {
        if (nameLength >= kPathBufferSize) return 0;
        ++nameLength;
    }
    int n = std::snprintf(path, kPathBufferSize, "%s%.*s", QBX_SYSTEM_FOLDER,
                          static_cast<int>(nameLength), fileName);
    return n >= 0 && n < kPathBufferSize ? 1 : 0;
}

namespace {

// What each byte is in a level row: not allowed, a space, or a mark (wall,
// box, goal, player). One table look-up per character, since every line of
// every level file passes through here on each catalogue build.
enum : uint8_t { kNotInRow = 0, kSpaceInRow = 1, kMarkInRow = 2 };

struct RowClasses {
    uint8_t of[256];
    constexpr RowClasses() : of() {
        of[static_cast<uint8_t>(' ')] = kSpaceInRow;
        const char marks[] = "#$*+.@";
        for (int i = 0; marks[i] != '\0'; ++i) of[static_cast<uint8_t>(marks[i])] = kMarkInRow;
    }
};

constexpr RowClasses kRowClasses;

// The place (0 to 7) of the first CR or LF among the eight bytes at p, or 8
// when there is none. A byte equal to b becomes a zero byte of x = word ^
// b...b, and (x - 0x01...01) & ~x has the top bit set in the lowest zero byte
// of x (bytes above it may be marked falsely, never bytes below), so the
// lowest mark, with the bytes read as a little-endian number, is exact.
inline uint32_t FirstBreakIn8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t lf = word ^ (ones * 0x0A);
    const uint64_t cr = word ^ (ones * 0x0D);
    const uint64_t marks = (((lf - ones) & ~lf) | ((cr - ones) & ~cr)) & (ones << 7);
    return marks == 0 ? 8 : static_cast<uint32_t>(__builtin_ctzll(marks)) / 8;
}

}  // namespace

uint32_t TextLength(const char* chars, uint32_t bytes) {
    if (bytes == 0) return 0;
    const void* nul = std::memchr(chars, '\0', bytes);
    return nul == nullptr ? bytes : static_cast<uint32_t>(static_cast<const char*>(nul) - chars);
}

int IsLevelRowText(const char* chars, size_t length) {
    unsigned seen = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = kRowClasses.of[static_cast<uint8_t>(chars[i])];
        if (c == kNotInRow) return 0;
        seen |= c;
    }
    return (seen & kMarkInRow) != 0 ? 1 : 0;
}

int LevelText::ReadFile(const char* path) {
    Release();
    CamFile* file = camFopen(path, "rb");
    if (file == nullptr) return 0;
    long fileSize = -1;
    if (camFseek(file, 0, SEEK_END) == 0) fileSize = camFtell(file);
    char* buffer = nullptr;
    int ok = fileSize >= 0 && fileSize <= kMaxLevelFileSize && camFseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        size_t n = static_cast<size_t>(fileSize);
        buffer = new (std::nothrow) char[n];
        // A short read leaves part of the buffer unwritten: the file is then
        // refused rather than parsed from bytes nobody read.
        ok = buffer != nullptr && (n == 0 || camFread(buffer, 1, n, file) == n);
    }
    camFclose(file);
    if (!ok) {
        delete[] buffer;
        return 0;
    }
    data = buffer;
    size = static_cast<uint32_t>(fileSize);
    owned = 1;
    holdsNul = size > 0 && std::memchr(data, '\0', size) != nullptr ? 1 : 0;
    return 1;
}

void LevelText::UseData(const char* chars, uint32_t n) {
    Release();
    data = chars;
    size = n;
    holdsNul = chars != nullptr && n > 0 && std::memchr(chars, '\0', n) != nullptr ? 1 : 0;
}

namespace {

// The cut itself, inlined into each way of taking a line: the counter takes
// every line of every file on each catalogue build, and a call per line is
// a fifth of its time.
inline __attribute__((always_inline)) int CutLine(LevelText& t, const char** start,
                                                  uint32_t* length) {
    const char* const data = t.data;
    const uint32_t size = t.size;
    uint32_t position = t.position;
    uint32_t lineNumber = t.lineNumber;
    if (t.nLines > 0 && position >= size) return 0;
    if (t.nLines == 0) lineNumber = 1;
    *start = data == nullptr ? nullptr : data + position;
    uint32_t end = position;
    // Eight bytes at a time while eight remain; the rest byte by byte.
    while (size - end >= 8) {
        const uint32_t at = FirstBreakIn8(data + end);
        end += at;
        if (at < 8) break;
    }
    if (size - end < 8)
        while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
    *length = end - position;
    position = end;
    while (position < size && (data[position] == '\r' || data[position] == '\n')) {
        // CR LF is one editor line; CR alone and LF alone are one each.
        bool crBeforeLf =
            data[position] == '\r' && position + 1 < size && data[position + 1] == '\n';
        if (!crBeforeLf) ++lineNumber;
        ++position;
    }
    t.position = position;
    t.lineNumber = lineNumber;
    ++t.nLines;
    return 1;
}

}  // namespace

int LevelText::NextBytes(const char** start, uint32_t* length) {
    return CutLine(*this, start, length);
}

int LevelText::NextSpan(const char** start, uint32_t* length) {
    uint32_t bytes = 0;
    if (!CutLine(*this, start, &bytes)) return 0;
    *length = holdsNul ? TextLength(*start, bytes) : bytes;
    return 1;
}

int LevelText::NextLine(LevelLine* line) {
    const uint32_t number = nLines == 0 ? 1 : lineNumber;
    const uint32_t index = nLines;
    const char* start = nullptr;
    uint32_t bytes = 0;
    if (!CutLine(*this, &start, &bytes)) return 0;
    const uint32_t n = holdsNul ? TextLength(start, bytes) : bytes;
    line->start = start;
    line->lineNumber = number;
    line->index = index;
    line->length = n;
    line->bytes = bytes;
    // What the buffer holds of the line, copied in one go.
    const uint32_t kept = n < kLineBufferSize - 1 ? n : kLineBufferSize - 1;
    if (kept > 0) std::memcpy(line->text, start, kept);
    line->text[kept] = '\0';
    return 1;
}

void LevelText::Release() {
    if (owned) delete[] data;
    data = nullptr;
    size = 0;
    position = 0;
    lineNumber = 0;
    nLines = 0;
    owned = 0;
    holdsNul = 0;
}

// Level files as text: the reader that the counter, the loader and the
// level-checking tool share.
#include "game/leveltext.h"

#include <cstdio>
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

int IsLevelRowText(const char* chars, size_t length) {
    int hasMark = 0;
    for (size_t i = 0; i < length; ++i) {
        switch (chars[i]) {
        case ' ':
            break;
        case '#':
        case '$':
        case '*':
        case '+':
        case '.':
        case '@':
            hasMark = 1;
            break;
        default:
            return 0;
        }
    }
    return hasMark;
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
    return 1;
}

void LevelText::UseData(const char* chars, uint32_t n) {
    Release();
    data = chars;
    size = n;
}

int LevelText::NextLine(LevelLine* line) {
    if (nLines > 0 && position >= size) return 0;
    if (nLines == 0) lineNumber = 1;
    line->start = data == nullptr ? nullptr : data + position;
    line->lineNumber = lineNumber;
    line->index = nLines;
    uint32_t n = 0;
    while (position < size && data[position] != '\r' && data[position] != '\n') {
        if (n < kLineBufferSize - 1) line->text[n] = data[position];
        ++n;
        ++position;
    }
    line->text[n < kLineBufferSize - 1 ? n : kLineBufferSize - 1] = '\0';
    line->length = n;
    while (position < size && (data[position] == '\r' || data[position] == '\n')) {
        // CR LF is one editor line; CR alone and LF alone are one each.
        bool crBeforeLf = data[position] == '\r' && position + 1 < size && data[position + 1] == '\n';
        if (!crBeforeLf) ++lineNumber;
        ++position;
    }
    ++nLines;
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
}

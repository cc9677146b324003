// The level catalogue: the levels the player may choose, built from the
// level files in "/B/system/" and the completion archive. A file's first two
// levels are always offered; each further one only while one of the two
// offered just before it is solved.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/Quibrox.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"

LevelSetDescription* levelList = nullptr;
uint16_t levelListCount = 0;
uint16_t maxLevelListCount = 0;
int32_t currentLevelIndex = 0;

namespace {

enum {
    kGrowStep = 16,
    // The largest multiple of the step a 16-bit count can hold.
    kMaxEntries = 65536 - kGrowStep,
    // levelIndex is one byte: a later level could only be named as an
    // earlier one.
    kMaxLevelsPerFile = 256,
    kMaxNameLength = sizeof(LevelSetDescription::fileName) - 1,
    kDisplayLength = sizeof(LevelSetDescription::displayName) - 1,
    kMaxDigits = 3
};

bool IsLevelFileName(const char* name) {
    return std::strstr(name, ".QBL") != nullptr || std::strstr(name, ".qbl") != nullptr;
}

// Room for one more entry; false when the list cannot grow (out of memory,
// or the count would wrap).
bool MakeRoom() {
    if (levelListCount < maxLevelListCount) return true;
    if (maxLevelListCount >= kMaxEntries) return false;
    uint16_t newMax = static_cast<uint16_t>(maxLevelListCount + kGrowStep);
    void* grown =
        std::realloc(levelList, static_cast<size_t>(newMax) * sizeof(LevelSetDescription));
    if (grown == nullptr) return false;
    levelList = static_cast<LevelSetDescription*>(grown);
    maxLevelListCount = newMax;
    return true;
}

// The entry for level `index` of the file `name` (at most 12 characters):
// the name, dots, and the level's number right-aligned, its last 3 digits.
void FillEntry(LevelSetDescription* entry, const char* name, size_t nameLength, int index) {
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(entry->fileName, name, nameLength);
    entry->levelIndex = static_cast<uint8_t>(index);
    std::memset(entry->displayName, '.', kDisplayLength);
    entry->displayName[kDisplayLength] = '\0';
    std::memcpy(entry->displayName, name, nameLength);
    int number = index + 1;
    for (int k = 0; k < kMaxDigits && number != 0; ++k) {
        entry->displayName[kDisplayLength - 1 - k] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
}

// Whether level i (from 2 on) has been earned: one of the two entries just
// before it, always the two levels before it in the same file, is solved.
bool IsUnlocked() {
    return Quibrox::CheckIfLevelCompleted(&levelList[levelListCount - 1]) ||
           Quibrox::CheckIfLevelCompleted(&levelList[levelListCount - 2]);
}

// Appends the earned levels of one file; false when the list is full.
bool ListLevelsOf(const char* name, size_t nameLength, int count) {
    if (count > kMaxLevelsPerFile) count = kMaxLevelsPerFile;
    for (int i = 0; i < count; ++i) {
        // Once a level is left out the two entries before the next stay
        // the same, so no later level of the file is earned either.
        if (i >= 2 && !IsUnlocked()) return true;
        if (!MakeRoom()) return false;
        FillEntry(&levelList[levelListCount], name, nameLength, i);
        ++levelListCount;
    }
    return true;
}

}  // namespace

void Quibrox::CreateLevelList() {
    CamDir* dir = camOpendir(QBX_SYSTEM_FOLDER);
    std::free(levelList);
    levelList = nullptr;
    levelListCount = 0;
    maxLevelListCount = 0;
    if (dir == nullptr) return;
    while (const CamDirEntry* entry = camReaddir(dir)) {
        if (button[kButtonPower]) break;
        if (!entry->isRegularFile) continue;
        // A record holds 12 characters and a NUL: a longer name could be
        // neither archived nor opened again from its entry.
        size_t nameLength = std::strlen(entry->name);
        if (nameLength > kMaxNameLength || !IsLevelFileName(entry->name)) continue;
        int count = Quibrox::CountNumberOfLevelsIn(entry->name);
        if (count <= 0) continue;
        if (!ListLevelsOf(entry->name, nameLength, count)) break;
    }
    camClosedir(dir);
}

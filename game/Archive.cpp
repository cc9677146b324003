// The completion archive: which levels the player has solved, kept in
// "/B/system/qbxlevel.dat" across runs.
//
// File: a header word (0), the record count N, both big-endian, then N
// records of 14 bytes. The file is the player's only saved state, so a save
// goes to a temporary file first and replaces the old file only when every
// byte of the new one is on the card, and it keeps every record the old
// file holds, also those a failed read at start-up missed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/Quibrox.h"
#include "shell/CameraServices.h"

LevelArchiveRecord* Quibrox::levelArchive = nullptr;
int32_t Quibrox::nLevelsCompleted = 0;
int32_t Quibrox::maxLevelsCompleted = 0;

namespace {

const char kArchiveTempPath[] = "/B/system/qbxlevel.tmp";

enum { kHeaderSize = 8, kRecordSize = 14, kNameSize = 13, kGrowStep = 16 };
static_assert(sizeof(LevelArchiveRecord) == kRecordSize, "record is stored as is");

// The most records the array may ever hold: the count is a signed 32-bit
// word, capacities grow in steps of 16 and the byte size must fit a size_t
// (32 bits on the camera).
constexpr int32_t MaxRecords() {
    constexpr uint64_t bySize = static_cast<uint64_t>(SIZE_MAX) / kRecordSize;
    constexpr uint64_t byCount = INT32_MAX - kGrowStep;
    return static_cast<int32_t>(bySize < byCount ? bySize : byCount);
}

// A stored name may lack its NUL (a damaged file): it never runs past the
// field.
size_t NameLength(const char* name) {
    size_t n = 0;
    while (n < kNameSize && name[n] != '\0') ++n;
    return n;
}

// Only a to z fold: the card's file system ignores the case of letters and
// nothing else.
char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The whole name must match; a stored name that merely begins the looked-up
// one names another file.
bool SameName(const char* stored, const char* wanted) {
    size_t n = NameLength(stored);
    if (n != NameLength(wanted)) return false;
    for (size_t k = 0; k < n; ++k)
        if (FoldLetter(stored[k]) != FoldLetter(wanted[k])) return false;
    return true;
}

// The record as it goes to the file: the name's bytes after its NUL are
// zeros, so that equal archives are equal files.
void EncodeRecord(const LevelArchiveRecord& record, uint8_t* out) {
    std::memset(out, 0, kRecordSize);
    std::memcpy(out, record.fileName, NameLength(record.fileName));
    out[kNameSize] = record.levelIndex;
}

void PutBigEndian32(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

int32_t GetBigEndian32(const uint8_t* in) {
    uint32_t value = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
                     (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
    // Two's complement by arithmetic, not by a cast whose result would
    // depend on the compiler.
    if (value <= INT32_MAX) return static_cast<int32_t>(value);
    return static_cast<int32_t>(value - 0x80000000u) + INT32_MIN;
}

// Grows the array to newMax records; false (array untouched) when it cannot.
bool GrowArchive(int32_t newMax) {
    void* grown = std::realloc(Quibrox::levelArchive,
                               static_cast<size_t>(newMax) * sizeof(LevelArchiveRecord));
    if (grown == nullptr) return false;
    Quibrox::levelArchive = static_cast<LevelArchiveRecord*>(grown);
    Quibrox::maxLevelsCompleted = newMax;
    return true;
}

void ClearArchive() {
    std::free(Quibrox::levelArchive);
    Quibrox::levelArchive = nullptr;
    Quibrox::nLevelsCompleted = 0;
    Quibrox::maxLevelsCompleted = 0;
}

// Reads up to limit records into the archive, growing it 16 records at a
// time so that a damaged count never decides an allocation; only whole
// records are kept.
void ReadRecords(CamFile* file, int32_t limit) {
    int32_t& n = Quibrox::nLevelsCompleted;
    while (n < limit) {
        if (n == Quibrox::maxLevelsCompleted) {
            int32_t room = limit - n;
            if (!GrowArchive(n + (room < kGrowStep ? room : kGrowStep))) return;
        }
        size_t wanted = static_cast<size_t>(Quibrox::maxLevelsCompleted - n) * kRecordSize;
        size_t got = camFread(&Quibrox::levelArchive[n], 1, wanted, file);
        n += static_cast<int32_t>(got / kRecordSize);
        if (got < wanted) return;
    }
}

bool WriteAll(CamFile* file, const uint8_t* data, size_t size) {
    return camFwrite(data, 1, size, file) == size;
}

// Writes the whole archive to the temporary file; false when any byte may
// be missing from it.
bool WriteArchiveTo(CamFile* file) {
    uint8_t header[kHeaderSize];
    PutBigEndian32(0, header);
    PutBigEndian32(static_cast<uint32_t>(Quibrox::nLevelsCompleted), header + 4);
    if (!WriteAll(file, header, sizeof header)) return false;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i) {
        uint8_t bytes[kRecordSize];
        EncodeRecord(Quibrox::levelArchive[i], bytes);
        if (!WriteAll(file, bytes, sizeof bytes)) return false;
    }
    return true;
}

// Whether the archive in memory holds this record (the same level, its
// name in any letter case).
bool Holds(const LevelArchiveRecord& record) {
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i) {
        const LevelArchiveRecord& held = Quibrox::levelArchive[i];
        if (held.levelIndex == record.levelIndex && SameName(held.fileName, record.fileName))
            return true;
    }
    return false;
}

// Set while the card's file may hold records that memory lacks: the load
// could not open it, or read fewer records than it counts (a card error at
// start-up, or a damaged file).
bool cardMayHoldMore = false;

// Takes in the whole records of the card's archive that memory lacks, so
// that a save after a load that failed or ended early does not drop them.
// False when there is no room for them; the file must then stay as it is.
bool TakeInCardRecords() {
    if (!cardMayHoldMore) return true;
    CamFile* file = camFopen(QBX_ARCHIVE_PATH, "rb");
    if (file == nullptr) return true;
    bool room = true;
    uint8_t header[kHeaderSize];
    if (camFread(header, 1, sizeof header, file) == sizeof header) {
        const int32_t count = GetBigEndian32(header + 4);
        const int32_t limit = (count < 0 || count > MaxRecords()) ? MaxRecords() : count;
        LevelArchiveRecord record;
        for (int32_t i = 0; i < limit && room; ++i) {
            if (camFread(&record, 1, kRecordSize, file) != kRecordSize) break;
            if (Holds(record)) continue;
            if (Quibrox::nLevelsCompleted >= Quibrox::maxLevelsCompleted) {
                room = Quibrox::maxLevelsCompleted <= MaxRecords() - kGrowStep &&
                       GrowArchive(Quibrox::maxLevelsCompleted + kGrowStep);
                if (!room) break;
            }
            Quibrox::levelArchive[Quibrox::nLevelsCompleted++] = record;
        }
    }
    camFclose(file);
    return room;
}

}  // namespace

void Quibrox::LoadLevelArchive() {
    ClearArchive();
    cardMayHoldMore = true;
    CamFile* file = camFopen(QBX_ARCHIVE_PATH, "rb");
    if (file == nullptr) return;
    uint8_t header[kHeaderSize];
    if (camFread(header, 1, sizeof header, file) == sizeof header) {
        // The header word carries nothing. A negative count is damage, not
        // an empty archive: keep whatever whole records follow.
        int32_t count = GetBigEndian32(header + 4);
        int32_t limit = (count < 0 || count > MaxRecords()) ? MaxRecords() : count;
        ReadRecords(file, limit);
        cardMayHoldMore = nLevelsCompleted != count;
    }
    camFclose(file);
    if (nLevelsCompleted == 0) ClearArchive();
}

int Quibrox::CheckIfLevelCompleted(LevelSetDescription* description) {
    if (description == nullptr || levelArchive == nullptr) return 0;
    for (int32_t i = 0; i < nLevelsCompleted; ++i) {
        const LevelArchiveRecord& record = levelArchive[i];
        if (record.levelIndex != description->levelIndex) continue;
        // An unnamed record stands for that level of every file.
        if (record.fileName[0] == '\0') return 1;
        if (SameName(record.fileName, description->fileName)) return 1;
    }
    return 0;
}

void Quibrox::AddToLevelArchive(LevelSetDescription* description) {
    if (description == nullptr || CheckIfLevelCompleted(description)) return;
    if (nLevelsCompleted >= maxLevelsCompleted) {
        // Without room the archive stays as it was, in memory and on the
        // card.
        if (maxLevelsCompleted > MaxRecords() - kGrowStep) return;
        if (!GrowArchive(maxLevelsCompleted + kGrowStep)) return;
    }
    LevelArchiveRecord& record = levelArchive[nLevelsCompleted];
    std::memset(record.fileName, 0, sizeof record.fileName);
    std::memcpy(record.fileName, description->fileName, NameLength(description->fileName));
    record.levelIndex = description->levelIndex;
    ++nLevelsCompleted;
    SaveLevelArchive();
}

void Quibrox::SaveLevelArchive() {
    if (!TakeInCardRecords()) return;
    CamFile* file = camFopen(kArchiveTempPath, "wb");
    if (file == nullptr) return;
    bool written = WriteArchiveTo(file);
    // A failed close may mean the last bytes never reached the card.
    if (camFclose(file) != 0) written = false;
    if (written && camRename(kArchiveTempPath, QBX_ARCHIVE_PATH) == 0) {
        cardMayHoldMore = false;
        return;
    }
    camRemove(kArchiveTempPath);
}

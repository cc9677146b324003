// The completion archive: which levels the player has solved, kept in
// "/B/system/qbxlevel.dat" across runs.
//
// File: a header word (0), the record count N, both big-endian, then N
// records of 14 bytes. The file is the player's only saved state. Other
// programs may share the card, so every save merges: under the card's lock
// it reads the file as it is now, keeps every whole record of it in its
// order and appends the records of memory it lacks. The result goes to a
// new temporary file that replaces the old file only when every byte of it
// is on the card. A file that exists but cannot be read whole is never
// replaced.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/Quibrox.h"
#include "shell/CameraServices.h"

LevelArchiveRecord* Quibrox::levelArchive = nullptr;
int32_t Quibrox::nLevelsCompleted = 0;
int32_t Quibrox::maxLevelsCompleted = 0;

namespace {

const char kArchiveTempPath[] = "/B/system/qbxlevel.tmp";
// When the usual temporary name is taken by something that is not ours
// (a link, a folder), the save uses one of these beside it.
const char kArchiveTempPattern[] = "/B/system/qbxlev%02d.tmp";
enum { kSpareTempNames = 16 };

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

bool SameLevel(const LevelArchiveRecord& a, const char* name, uint8_t index) {
    return a.levelIndex == index && SameName(a.fileName, name);
}

uint32_t HashLevel(const char* name, uint8_t index) {
    uint32_t h = 2166136261u;
    const size_t n = NameLength(name);
    for (size_t k = 0; k < n; ++k) {
        h ^= static_cast<uint8_t>(FoldLetter(name[k]));
        h *= 16777619u;
    }
    h ^= index;
    h *= 16777619u;
    return h ^ (h >> 15);
}

// A set of levels over an array of records: open addressing, each slot the
// record's number plus one (0 = empty). It holds the first record of each
// level, so lookups and merges take constant time per record instead of a
// walk over the whole array.
struct RecordIndex {
    int32_t* slots = nullptr;
    uint32_t mask = 0;  // slot count - 1; the count is a power of two
    int32_t used = 0;
};

void FreeIndex(RecordIndex* index) {
    std::free(index->slots);
    *index = RecordIndex();
}

// The record number of the level in records[], or -1.
int32_t FindLevel(const RecordIndex& index, const LevelArchiveRecord* records, const char* name,
                  uint8_t level) {
    if (index.slots == nullptr) return -1;
    for (uint32_t s = HashLevel(name, level) & index.mask;; s = (s + 1) & index.mask) {
        const int32_t slot = index.slots[s];
        if (slot == 0) return -1;
        if (SameLevel(records[slot - 1], name, level)) return slot - 1;
    }
}

// Room for one more entry at most half full; false when memory is short.
bool IndexRoom(RecordIndex* index, const LevelArchiveRecord* records) {
    const uint64_t size = index->slots == nullptr ? 0 : uint64_t{index->mask} + 1;
    if (static_cast<uint64_t>(index->used + 1) * 2 <= size) return true;
    const uint64_t grown = size == 0 ? 64 : size * 2;
    if (grown > SIZE_MAX / sizeof(int32_t) || grown > (uint64_t{1} << 31)) return false;
    int32_t* slots =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(grown), sizeof(int32_t)));
    if (slots == nullptr) return false;
    const uint32_t mask = static_cast<uint32_t>(grown - 1);
    for (uint64_t s = 0; s < size; ++s) {
        const int32_t slot = index->slots[s];
        if (slot == 0) continue;
        const LevelArchiveRecord& r = records[slot - 1];
        uint32_t t = HashLevel(r.fileName, r.levelIndex) & mask;
        while (slots[t] != 0) t = (t + 1) & mask;
        slots[t] = slot;
    }
    std::free(index->slots);
    index->slots = slots;
    index->mask = mask;
    return true;
}

// Adds record number i of records[] unless its level is there already;
// false when memory is short (the index is then incomplete).
bool IndexRecord(RecordIndex* index, const LevelArchiveRecord* records, int32_t i) {
    const LevelArchiveRecord& r = records[i];
    if (FindLevel(*index, records, r.fileName, r.levelIndex) >= 0) return true;
    if (!IndexRoom(index, records)) return false;
    uint32_t s = HashLevel(r.fileName, r.levelIndex) & index->mask;
    while (index->slots[s] != 0) s = (s + 1) & index->mask;
    index->slots[s] = i + 1;
    ++index->used;
    return true;
}

// The index of the archive in memory, for the array and the records it was
// last brought up to date with. Anyone may set the archive's statics (the
// tests do, and a freed array may come back at the same address), so every
// use first checks that the array, the count and the last record indexed
// are still those.
RecordIndex memoryIndex;
const LevelArchiveRecord* indexedArray = nullptr;
int32_t indexedCount = 0;
LevelArchiveRecord lastIndexed;
bool indexComplete = true;

void ResetIndex() {
    FreeIndex(&memoryIndex);
    indexedArray = Quibrox::levelArchive;
    indexedCount = 0;
    indexComplete = true;
}

// False when the index cannot cover the whole archive (no memory): callers
// then walk the array.
bool SyncIndex() {
    if (Quibrox::levelArchive != indexedArray || Quibrox::nLevelsCompleted < indexedCount ||
        (indexedCount > 0 && std::memcmp(&Quibrox::levelArchive[indexedCount - 1], &lastIndexed,
                                         sizeof lastIndexed) != 0))
        ResetIndex();
    while (indexComplete && indexedCount < Quibrox::nLevelsCompleted) {
        if (!IndexRecord(&memoryIndex, Quibrox::levelArchive, indexedCount)) {
            indexComplete = false;
            FreeIndex(&memoryIndex);
            break;
        }
        lastIndexed = Quibrox::levelArchive[indexedCount];
        ++indexedCount;
    }
    return indexComplete;
}

// Whether memory holds this level (its name in any letter case).
bool Holds(const char* name, uint8_t level) {
    if (Quibrox::levelArchive == nullptr || Quibrox::nLevelsCompleted <= 0) return false;
    if (SyncIndex()) return FindLevel(memoryIndex, Quibrox::levelArchive, name, level) >= 0;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i)
        if (SameLevel(Quibrox::levelArchive[i], name, level)) return true;
    return false;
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

// A count that disagrees with the file's size is damage, whichever way it
// errs: the whole records that follow are kept, and the player hears of it
// (the next save writes the count right).
void SayCountDamaged() { camReportCardProblem(QBX_ARCHIVE_PATH, kCamCountDamaged, 0); }

// Grows the array to newMax records; false (array untouched) when it cannot.
bool GrowArchive(int32_t newMax) {
    void* grown = std::realloc(Quibrox::levelArchive,
                               static_cast<size_t>(newMax) * sizeof(LevelArchiveRecord));
    if (grown == nullptr) return false;
    // The index holds record numbers, not addresses: it stays valid for
    // the moved array, but only if it was this array's.
    const bool indexFollows = indexedArray == Quibrox::levelArchive;
    Quibrox::levelArchive = static_cast<LevelArchiveRecord*>(grown);
    Quibrox::maxLevelsCompleted = newMax;
    if (indexFollows)
        indexedArray = Quibrox::levelArchive;
    else
        ResetIndex();
    return true;
}

// Room for one more record in memory, in steps of 16.
bool MakeRoom() {
    if (Quibrox::nLevelsCompleted < Quibrox::maxLevelsCompleted) return true;
    if (Quibrox::maxLevelsCompleted > MaxRecords() - kGrowStep) return false;
    return GrowArchive(Quibrox::maxLevelsCompleted + kGrowStep);
}

void ClearArchive() {
    std::free(Quibrox::levelArchive);
    Quibrox::levelArchive = nullptr;
    Quibrox::nLevelsCompleted = 0;
    Quibrox::maxLevelsCompleted = 0;
    ResetIndex();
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

// The records of the card's file as it is just before a save.
struct CardRecords {
    LevelArchiveRecord* records = nullptr;
    int32_t count = 0;
    RecordIndex index;
};

void FreeCardRecords(CardRecords* card) {
    std::free(card->records);
    FreeIndex(&card->index);
    *card = CardRecords();
}

enum ReadResult { kReadNoFile, kReadWhole, kReadFailed };

// Reads every whole record of the file at path. kReadFailed when the file
// exists but some of its records could not be read (the error in *error):
// then it must not be replaced.
ReadResult ReadCardFile(const char* path, CardRecords* card, int* error) {
    CamFile* file = camFopen(path, "rb");
    if (file == nullptr) {
        *error = errno;
        return *error == ENOENT ? kReadNoFile : kReadFailed;
    }
    // The file's size says how many whole records it holds: a read that
    // ends before them is an error of the card, not the file's end.
    long size = -1;
    if (camFseek(file, 0, SEEK_END) == 0) size = camFtell(file);
    bool ok = size >= 0 && camFseek(file, 0, SEEK_SET) == 0;
    uint8_t header[kHeaderSize];
    if (ok && size >= kHeaderSize) {
        ok = camFread(header, 1, sizeof header, file) == sizeof header;
        // The size decides, never the count: a damaged count would
        // otherwise drop the records after it at this save.
        int64_t expected = (size - kHeaderSize) / kRecordSize;
        if (expected > MaxRecords()) expected = MaxRecords();
        if (ok && GetBigEndian32(header + 4) != expected) SayCountDamaged();
        if (ok && expected > 0) {
            card->records = static_cast<LevelArchiveRecord*>(
                std::malloc(static_cast<size_t>(expected) * sizeof(LevelArchiveRecord)));
            ok = card->records != nullptr &&
                 camFread(card->records, kRecordSize, static_cast<size_t>(expected), file) ==
                     static_cast<size_t>(expected);
            if (ok) card->count = static_cast<int32_t>(expected);
        }
    }
    if (!ok) *error = errno != 0 ? errno : EIO;
    if (camFclose(file) != 0 && ok) {
        ok = false;
        *error = errno != 0 ? errno : EIO;
    }
    for (int32_t i = 0; ok && i < card->count; ++i)
        ok = IndexRecord(&card->index, card->records, i);
    if (!ok) {
        FreeCardRecords(card);
        if (*error == 0) *error = ENOMEM;
        return kReadFailed;
    }
    return kReadWhole;
}

bool WriteAll(CamFile* file, const uint8_t* data, size_t size) {
    return camFwrite(data, 1, size, file) == size;
}

bool WriteRecord(CamFile* file, const LevelArchiveRecord& record) {
    uint8_t bytes[kRecordSize];
    EncodeRecord(record, bytes);
    return WriteAll(file, bytes, sizeof bytes);
}

// Memory's records that the card lacks, each level once, in memory order.
bool CardLacks(const CardRecords& card, int32_t i) {
    const LevelArchiveRecord& r = Quibrox::levelArchive[i];
    if (FindLevel(card.index, card.records, r.fileName, r.levelIndex) >= 0) return false;
    // A level recorded twice in memory goes to the card once.
    if (SyncIndex())
        return FindLevel(memoryIndex, Quibrox::levelArchive, r.fileName, r.levelIndex) == i;
    for (int32_t k = 0; k < i; ++k)
        if (SameLevel(Quibrox::levelArchive[k], r.fileName, r.levelIndex)) return false;
    return true;
}

// Writes the merged archive: the card's records, then memory's records the
// card lacks. False when any byte may be missing from the file.
bool WriteMergedTo(CamFile* file, const CardRecords& card) {
    int64_t total = card.count;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i)
        if (CardLacks(card, i)) ++total;
    if (total > MaxRecords()) return false;
    uint8_t header[kHeaderSize];
    PutBigEndian32(0, header);
    PutBigEndian32(static_cast<uint32_t>(total), header + 4);
    if (!WriteAll(file, header, sizeof header)) return false;
    for (int32_t i = 0; i < card.count; ++i)
        if (!WriteRecord(file, card.records[i])) return false;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i)
        if (CardLacks(card, i) && !WriteRecord(file, Quibrox::levelArchive[i])) return false;
    return true;
}

// Records another program put on the card join memory, so that the list
// shows them; without room they stay on the card only.
void TakeInCardRecords(const CardRecords& card) {
    for (int32_t i = 0; i < card.count; ++i) {
        const LevelArchiveRecord& r = card.records[i];
        if (Holds(r.fileName, r.levelIndex)) continue;
        if (!MakeRoom()) return;
        Quibrox::levelArchive[Quibrox::nLevelsCompleted++] = r;
    }
}

void TempName(int k, char* tempPath, size_t size) {
    if (k < 0)
        std::snprintf(tempPath, size, "%s", kArchiveTempPath);
    else
        std::snprintf(tempPath, size, kArchiveTempPattern, k);
}

// Under the card's lock no other save of ours runs, so any temporary file
// of ours is a leftover of a save that was cut off (the program killed
// between creating it and the rename). Each one left would take a name
// for good, so the save first removes them. The card's remove takes only
// regular files and never follows a link: what another program or the
// user put under one of our names stays.
void RemoveStaleTemps() {
    char tempPath[64];
    for (int k = -1; k < kSpareTempNames; ++k) {
        TempName(k, tempPath, sizeof tempPath);
        camRemove(tempPath);
    }
}

// Creates the temporary file afresh, never through what is at its path;
// *tempPath receives the name used.
CamFile* CreateTemp(char* tempPath, size_t size, int* error) {
    for (int k = -1;; ++k) {
        TempName(k, tempPath, size);
        CamFile* file = camFopen(tempPath, "wbx");
        if (file != nullptr) return file;
        *error = errno;
        if (*error != EEXIST) return nullptr;
        if (k == kSpareTempNames - 1) {
            *error = 0;
            return nullptr;
        }
    }
}

// The save proper, with the card's lock held.
void SaveLocked() {
    CardRecords card;
    int error = 0;
    errno = 0;
    const ReadResult read = ReadCardFile(QBX_ARCHIVE_PATH, &card, &error);
    if (read == kReadFailed) {
        camReportCardProblem(QBX_ARCHIVE_PATH, kCamSaveHeldBack, error);
        return;
    }
    RemoveStaleTemps();
    char tempPath[64];
    CamFile* file = CreateTemp(tempPath, sizeof tempPath, &error);
    if (file == nullptr) {
        // Every name taken (error 0) is for the player to mend.
        camReportCardProblem(tempPath, error == 0 ? kCamNoTempName : kCamSaveFailed, error);
        FreeCardRecords(&card);
        return;
    }
    errno = 0;
    bool written = WriteMergedTo(file, card);
    if (!written) error = errno;
    // A failed close may mean the last bytes never reached the card.
    if (camFclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && camRename(tempPath, QBX_ARCHIVE_PATH) == 0) {
        TakeInCardRecords(card);
        FreeCardRecords(&card);
        camReportCardProblem(QBX_ARCHIVE_PATH, kCamNoProblem, 0);
        return;
    }
    // The rename's failure is the archive's: name it.
    const char* failed = tempPath;
    if (written) {
        error = errno;
        failed = QBX_ARCHIVE_PATH;
    }
    // Left behind if this fails too: the next save removes it.
    camRemove(tempPath);
    TakeInCardRecords(card);
    FreeCardRecords(&card);
    camReportCardProblem(failed, kCamSaveFailed, error);
}

}  // namespace

void Quibrox::LoadLevelArchive() {
    ClearArchive();
    errno = 0;
    CamFile* file = camFopen(QBX_ARCHIVE_PATH, "rb");
    if (file == nullptr) {
        if (errno != ENOENT) camReportCardProblem(QBX_ARCHIVE_PATH, kCamCannotRead, errno);
        return;
    }
    uint8_t header[kHeaderSize];
    if (camFread(header, 1, sizeof header, file) == sizeof header) {
        // The header word carries nothing, and the count decides nothing:
        // the records are read as far as whole records go.
        int32_t limit = MaxRecords();
        // The file's size says how many records are there: the array is
        // made that size at once, where growing it 16 records at a time
        // would copy a large archive over and over.
        long size = -1;
        if (camFseek(file, 0, SEEK_END) == 0) size = camFtell(file);
        const bool back = camFseek(file, kHeaderSize, SEEK_SET) == 0;
        if (size >= kHeaderSize && back) {
            const long present = (size - kHeaderSize) / kRecordSize;
            if (present < limit) limit = static_cast<int32_t>(present);
            if (GetBigEndian32(header + 4) != limit) SayCountDamaged();
            if (limit > 0 && !GrowArchive(limit)) limit = 0;
        }
        if (back) ReadRecords(file, limit);
    }
    camFclose(file);
    if (nLevelsCompleted == 0) ClearArchive();
    // Built now, so that lookups and additions later need no memory for it.
    SyncIndex();
}

int Quibrox::CheckIfLevelCompleted(LevelSetDescription* description) {
    if (description == nullptr || levelArchive == nullptr || nLevelsCompleted <= 0) return 0;
    // An unnamed record stands for that level of every file.
    if (Holds("", description->levelIndex)) return 1;
    return Holds(description->fileName, description->levelIndex) ? 1 : 0;
}

void Quibrox::AddToLevelArchive(LevelSetDescription* description) {
    if (description == nullptr || CheckIfLevelCompleted(description)) return;
    // Without room the archive stays as it was, in memory and on the card.
    if (!MakeRoom()) return;
    LevelArchiveRecord& record = levelArchive[nLevelsCompleted];
    std::memset(record.fileName, 0, sizeof record.fileName);
    std::memcpy(record.fileName, description->fileName, NameLength(description->fileName));
    record.levelIndex = description->levelIndex;
    ++nLevelsCompleted;
    SaveLevelArchive();
}

void Quibrox::SaveLevelArchive() {
    errno = 0;
    if (camLockFile(QBX_ARCHIVE_PATH) != 0) {
        camReportCardProblem(QBX_ARCHIVE_PATH, kCamSaveFailed, errno);
        return;
    }
    SaveLocked();
    camUnlockFile(QBX_ARCHIVE_PATH);
}

void Quibrox::TakeInCardArchive() {
    errno = 0;
    // Without the lock the file may be half way through a save: memory
    // stays as it is until the next try.
    if (camLockFile(QBX_ARCHIVE_PATH) != 0) return;
    CardRecords card;
    int error = 0;
    // A card that cannot be read now keeps memory as it is; the next save
    // says why.
    if (ReadCardFile(QBX_ARCHIVE_PATH, &card, &error) == kReadWhole) TakeInCardRecords(card);
    FreeCardRecords(&card);
    camUnlockFile(QBX_ARCHIVE_PATH);
}

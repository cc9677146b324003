// The services the application takes from the camera: its task kernel, its
// operating system and its card files. This is the only platform header the
// application includes; a camera build supplies these functions from the
// camera's own libraries, the PC build from our host layer.
#ifndef QBX_SHELL_CAMERASERVICES_H
#define QBX_SHELL_CAMERASERVICES_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- task kernel

typedef void (*TaskEntryVoid)();
typedef int (*TaskEntryInt)();

// Starts a task running entry(); returns its identifier. The ten integer
// arguments are passed through by the camera's kernel; the application
// always passes 0.
int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntryVoid entry,
              int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10);
int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntryInt entry,
              int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10);

// Sleeps the calling task for the given number of ticks; the only place where
// a task gives way to the others.
int taskDelay(int ticks);

// Ends the task with the given identifier. Deleting the calling task does not
// return.
int taskDelete(int taskID);

// The kernel's tick count; compare unsigned, a greater value being later.
uint32_t tickGet();

// ------------------------------------------------------------- camera system

// The event record lent by EMGetEvent. Only type, keyState and keyID are read.
struct EventRecord {
    uint16_t type;       // bytes 0-1: 2 = key event
    uint16_t reserved0;  // bytes 2-3
    uint32_t reserved1;  // bytes 4-7
    int32_t keyState;    // bytes 8-11: nonzero = down
    int32_t keyID;       // bytes 12-15
};
static_assert(sizeof(EventRecord) == 16, "event record layout");
static_assert(offsetof(EventRecord, keyState) == 8, "event record layout");
static_assert(offsetof(EventRecord, keyID) == 12, "event record layout");

enum { kEventTypeKey = 2 };

// The identifiers the camera reports in keyID for the keys the game uses.
// Every host sends these (key scripts, the window, the page); a host's name
// for a key is the one in kCamKeyNames. The page's constants are made from
// these two lists by the browser build (web/camera_js.cmake).
enum CamKeyID : int32_t {
    kCamKeyMenu = 0,
    kCamKeySoftRight = 9,
    kCamKeyUp = 18,
    kCamKeyLeft = 19,
    kCamKeyRight = 20,
    kCamKeyDown = 21,
    kCamKeySoftLeft = 23,
    kCamKeyPower = 24,
    kCamKeyIdLimit = 34  // every identifier the camera reports is below this
};
struct CamKeyName {
    const char* name;
    int32_t keyID;
};
inline constexpr CamKeyName kCamKeyNames[] = {
    {"menu", kCamKeyMenu},         {"softright", kCamKeySoftRight}, {"up", kCamKeyUp},
    {"left", kCamKeyLeft},         {"right", kCamKeyRight},         {"down", kCamKeyDown},
    {"softleft", kCamKeySoftLeft}, {"power", kCamKeyPower},
};

// The LCD that LMSwitchBuffer shows: kCamLcdWidth x kCamLcdHeight words,
// rows one after the other, one 32-bit word a pixel in the machine's own
// byte order. A word holds Cb, Y, Cr, Y from the top byte down (full-range
// BT.601); a host shows the luma of the low byte (kCamLcdShiftY).
enum {
    kCamLcdWidth = 288,
    kCamLcdHeight = 216,
    kCamLcdShiftCb = 24,
    kCamLcdShiftY2 = 16,
    kCamLcdShiftCr = 8,
    kCamLcdShiftY = 0
};

// The product-information record that PARMGetProductInfo fills: a NUL
// terminated text of at most 40 bytes (with its NUL) from byte 8.
struct ProductInfoRecord {
    uint8_t header[8];
    char text[40];
};
static_assert(sizeof(ProductInfoRecord) == 48, "product-information record layout");
static_assert(offsetof(ProductInfoRecord, text) == 8, "product-information record layout");

// 0 on success (record filled); nonzero when there is no value.
int PARMGetProductInfo(const char* key, ProductInfoRecord* record);
void MPUSetLED(uint32_t value);
void AMGetSelfAppID(uint8_t* appID);
// Ends the application; none of its code runs after the call.
[[noreturn]] void AMAppExit(uint8_t appID);

int EMOpen(uint8_t appID, int flags);
// 0 and *record set when an event is delivered; nonzero when there is none.
int EMGetEvent(uint8_t appID, EventRecord** record);
int EMReleaseEventRecord(EventRecord* record);

void CMInit();
void HYInit();
void LMSetupBuffers(void* backBody, void* frontBody, int flags);
void LMEnableLCDController();
void LMSwitchBuffer(void* body);

// ---------------------------------------------------------------- card files
//
// Buffered files and the folder listing of the camera's card, addressed by
// the camera's own paths ("/B/system/qbxlevel.dat"). The calls have the
// meaning of the C library's fopen, fread, fwrite, fseek, ftell, fclose,
// rename, remove, opendir, readdir and closedir.

struct CamFile;
struct CamDir;

// Only regular files open; anything else fails as a missing file would
// (errno ENOENT), and an open never waits. A mode with "x" ("wbx") creates
// a new file and fails with EEXIST when anything is at the path already.
// On failure errno says why, as the C library's does.
CamFile* camFopen(const char* path, const char* mode);
size_t camFread(void* data, size_t size, size_t count, CamFile* file);
size_t camFwrite(const void* data, size_t size, size_t count, CamFile* file);
int camFseek(CamFile* file, long offset, int whence);  // whence: SEEK_SET, SEEK_CUR, SEEK_END
long camFtell(CamFile* file);
int camFclose(CamFile* file);                     // 0 on success
int camRename(const char* from, const char* to);  // 0 on success; replaces an existing target
// 0 on success. Only a regular file is removed: anything else at the path
// (a folder, a link, wherever it leads) stays and the call fails.
int camRemove(const char* path);

// One entry of a folder listing: its name and whether it is a regular file.
struct CamDirEntry {
    char name[256];
    int isRegularFile;
};

// Holds the card's file at path against other programs sharing the card
// until camUnlockFile: a read-merge-write of the file runs under it. 0 when
// held (errno set otherwise). The camera runs one program and always holds
// it at once.
int camLockFile(const char* path);
int camUnlockFile(const char* path);

// How a save of the player's work on the card went, for the host to tell
// the player: the camera itself has no place to say it. path is the file
// concerned, error an errno value (0 when unknown).
enum CamCardProblem {
    kCamNoProblem = 0,     // the file at path was saved whole
    kCamCannotRead = 1,    // the file exists but cannot be read
    kCamSaveFailed = 2,    // the new file could not be written or put in place
    kCamSaveHeldBack = 3,  // not saved: the file there could not be read whole
    kCamCountDamaged = 4,  // its record count disagrees with its size; the whole records are kept
    kCamNoTempName = 5     // not saved: every temporary name beside path is taken
};
void camReportCardProblem(const char* path, int problem, int error);

CamDir* camOpendir(const char* path);
// The next entry, or null when none are left. The entry stays valid until the
// next call on the same listing.
const CamDirEntry* camReaddir(CamDir* dir);
int camClosedir(CamDir* dir);

#endif

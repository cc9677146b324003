// The card's files: camera paths under "/B/" are mapped onto the card
// folder, and every call goes through this one seam so that tests can make
// any of them fail. On a PC the card is an ordinary folder that other
// programs touch: only regular files open, no open waits (a FIFO would
// block for ever, and virtual time stands still meanwhile), files are
// written without following links, and saves of programs sharing a card
// take turns under an advisory lock.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/HostApi.h"
#include "host/Notice.h"
#include "shell/CameraServices.h"

struct CamFile {
    FILE* file;
};

// The listing is read whole at opendir and handed out sorted by name, so
// that every machine lists a card in the same order (readdir's own order
// depends on the file system).
struct CamDir {
    std::vector<std::string> names;
    size_t next;
    std::string hostPath;
    CamDirEntry entry;
};

namespace host {
namespace {

std::string cardDir = ".";

// Per operation: how many calls from now until one fails (0 = none armed).
int failCountdown[static_cast<int>(FileOp::Lock) + 1];
long readBudget = -1;    // bytes still to be read before reads end early; -1 none
int closeCountdown = 0;  // closes until afterClose runs (0 = none armed)
std::function<void()> afterClose;

// Faults are armed for the application's calls: the card calls a hook makes
// (FolderListedHook and the others) are the host's own and never count.
int inHook = 0;
FolderListedHook folderListed;
RenamedHook renamed;
FolderToListHook folderToList;
LockHook lockHook;
UnlockHook unlockHook;

bool ShouldFail(FileOp op) {
    if (inHook > 0) return false;
    int& n = failCountdown[static_cast<int>(op)];
    if (n == 0) return false;
    if (--n != 0) return false;
    errno = EIO;
    return true;
}

// The real path of the deepest existing ancestor of path, joined with the
// part that does not exist yet.
bool RealPrefix(const std::string& path, std::string* out) {
    std::string head = path;
    std::string tail;
    for (;;) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved) != nullptr) {
            *out = std::string(resolved) + tail;
            return true;
        }
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return false;
        tail = head.substr(slash) + tail;
        head = head.substr(0, slash);
    }
}

}  // namespace

void SetCardDir(const std::string& dir) { cardDir = dir; }
const std::string& CardDir() { return cardDir; }

namespace {

// The host path of a camera path, by its names alone (no ".." allowed);
// false when it is no path on the card.
bool LexicalPath(const char* cameraPath, std::string* hostPath) {
    if (cameraPath == nullptr || std::strncmp(cameraPath, "/B/", 3) != 0) return false;
    std::string result = cardDir;
    const char* p = cameraPath + 3;
    bool trailingSlash = false;
    while (*p != '\0') {
        const char* end = std::strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        std::string part(p, len);
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            result += '/';
            result += part;
        }
        trailingSlash = (end != nullptr);
        p += len;
        if (*p == '/') ++p;
    }
    if (trailingSlash) result += '/';
    *hostPath = result;
    return true;
}

}  // namespace

// On failure errno says why: ENOENT for no path on the card, EXDEV for one
// that leads out of it (through a link), as the callers' messages need.
bool MapCameraPath(const char* cameraPath, std::string* hostPath) {
    std::string result;
    if (!LexicalPath(cameraPath, &result)) {
        errno = ENOENT;
        return false;
    }
    // A link inside the card must not lead out of it either.
    std::string realCard;
    std::string realTarget;
    if (!RealPrefix(cardDir, &realCard) || !RealPrefix(result, &realTarget)) {
        errno = ENOENT;
        return false;
    }
    if (realTarget.compare(0, realCard.size(), realCard) != 0 ||
        (realTarget.size() > realCard.size() && realTarget[realCard.size()] != '/')) {
        errno = EXDEV;
        return false;
    }
    *hostPath = result;
    return true;
}

void SetFolderListedHook(FolderListedHook hook) { folderListed = std::move(hook); }
void SetRenamedHook(RenamedHook hook) { renamed = std::move(hook); }
void SetFolderToListHook(FolderToListHook hook) { folderToList = std::move(hook); }
void SetLockHooks(LockHook lock, UnlockHook unlock) {
    lockHook = std::move(lock);
    unlockHook = std::move(unlock);
}

void FailFileOp(FileOp op, int nth) { failCountdown[static_cast<int>(op)] = nth > 0 ? nth : 0; }
void TruncateReadsAfter(long bytes) { readBudget = bytes; }
void AfterFileClose(int nth, std::function<void()> action) {
    closeCountdown = nth > 0 ? nth : 0;
    afterClose = std::move(action);
}
void ClearFileFaults() {
    for (int& n : failCountdown) n = 0;
    readBudget = -1;
    closeCountdown = 0;
    afterClose = nullptr;
}

// The armed action once its close has come; it is disarmed before it runs.
static void NoteClose() {
    if (closeCountdown == 0 || --closeCountdown != 0) return;
    std::function<void()> action = std::move(afterClose);
    afterClose = nullptr;
    if (action) action();
}

}  // namespace host

using host::FileOp;
using host::ShouldFail;

namespace {

// The open(2) flags for an fopen mode; false for a mode fopen refuses.
bool OpenFlags(const char* mode, int* flags, bool* truncate) {
    const bool plus = std::strchr(mode, '+') != nullptr;
    *flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    *truncate = false;
    switch (mode[0]) {
    case 'r': *flags |= plus ? O_RDWR : O_RDONLY; return true;
    case 'w': *truncate = true; break;
    case 'a': *flags |= O_APPEND; break;
    default: return false;
    }
    // Written files are never reached through a link: one at the path
    // could send the bytes to any file of the user's.
    *flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW;
    if (std::strchr(mode, 'x') != nullptr) *flags |= O_EXCL;
    return true;
}

}  // namespace

CamFile* camFopen(const char* path, const char* mode) {
    std::string hostPath;
    if (ShouldFail(FileOp::Open)) {
        errno = EIO;
        return nullptr;
    }
    int flags = 0;
    bool truncate = false;
    if (mode == nullptr || !OpenFlags(mode, &flags, &truncate)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!host::MapCameraPath(path, &hostPath)) {
        // A link that leads out of the card is not followed, but it is
        // there: a new file cannot take its name.
        std::string lexical;
        struct stat link;
        const bool taken = host::LexicalPath(path, &lexical) && lstat(lexical.c_str(), &link) == 0;
        errno = (taken && (flags & O_EXCL) != 0) ? EEXIST : ENOENT;
        return nullptr;
    }
    const int fd = open(hostPath.c_str(), flags, 0666);
    if (fd < 0) {
        // A FIFO opened for writing without a reader.
        if (errno == ENXIO) errno = ENOENT;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder is worth naming; a FIFO, socket or device is no file of
        // the card at all.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
        close(fd);
        errno = why;
        return nullptr;
    }
    // Truncated only now that it is known to be a regular file; reads and
    // writes of a regular file block as usual.
    if ((truncate && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        const int why = errno;
        close(fd);
        errno = why;
        return nullptr;
    }
    std::string fdMode;
    for (const char* m = mode; *m != '\0'; ++m)
        if (*m != 'x') fdMode += *m;
    FILE* f = fdopen(fd, fdMode.c_str());
    if (f == nullptr) {
        const int why = errno;
        close(fd);
        errno = why;
        return nullptr;
    }
    CamFile* file = new CamFile;
    file->file = f;
    return file;
}

size_t camFread(void* data, size_t size, size_t count, CamFile* file) {
    if (file == nullptr || size == 0) return 0;
    if (ShouldFail(FileOp::Read)) return 0;
    if (host::readBudget >= 0 && host::inHook == 0) {
        size_t fit = static_cast<size_t>(host::readBudget) / size;
        if (count > fit) count = fit;
    }
    size_t got = std::fread(data, size, count, file->file);
    if (host::readBudget >= 0 && host::inHook == 0)
        host::readBudget -= static_cast<long>(got * size);
    return got;
}

size_t camFwrite(const void* data, size_t size, size_t count, CamFile* file) {
    if (file == nullptr) return 0;
    if (ShouldFail(FileOp::Write)) return 0;
    return std::fwrite(data, size, count, file->file);
}

int camFseek(CamFile* file, long offset, int whence) {
    if (file == nullptr || ShouldFail(FileOp::Seek)) return -1;
    return std::fseek(file->file, offset, whence);
}

long camFtell(CamFile* file) {
    if (file == nullptr || ShouldFail(FileOp::Tell)) return -1;
    return std::ftell(file->file);
}

int camFclose(CamFile* file) {
    if (file == nullptr) return EOF;
    bool fail = ShouldFail(FileOp::Close);
    int result = std::fclose(file->file);
    delete file;
    host::NoteClose();
    return fail ? EOF : result;
}

int camRename(const char* from, const char* to) {
    std::string a;
    std::string b;
    if (ShouldFail(FileOp::Rename) || !host::MapCameraPath(from, &a) ||
        !host::MapCameraPath(to, &b))
        return -1;
    const int result = std::rename(a.c_str(), b.c_str());
    if (result == 0 && host::renamed) {
        const int why = errno;
        ++host::inHook;
        host::renamed(from, to);
        --host::inHook;
        errno = why;
    }
    return result;
}

int camRemove(const char* path) {
    std::string p;
    if (ShouldFail(FileOp::Remove) || !host::MapCameraPath(path, &p)) return -1;
    // A link is removed by no one but its maker, and unlink never takes a
    // folder: what is at the path is looked at, never followed.
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
        return -1;
    }
    return unlink(p.c_str());
}

CamDir* camOpendir(const char* path) {
    std::string hostPath;
    if (ShouldFail(FileOp::OpenDir) || !host::MapCameraPath(path, &hostPath)) return nullptr;
    if (host::folderToList) {
        const int why = errno;
        ++host::inHook;
        host::folderToList(path);
        --host::inHook;
        errno = why;
    }
    DIR* d = opendir(hostPath.c_str());
    if (d == nullptr) return nullptr;
    CamDir* dir = new CamDir;
    while (struct dirent* e = readdir(d)) dir->names.push_back(e->d_name);
    closedir(d);
    std::sort(dir->names.begin(), dir->names.end());
    dir->next = 0;
    dir->hostPath = hostPath;
    if (host::folderListed) {
        const int why = errno;
        ++host::inHook;
        host::folderListed(path, dir->names);
        --host::inHook;
        errno = why;
    }
    return dir;
}

const CamDirEntry* camReaddir(CamDir* dir) {
    if (dir == nullptr || dir->next >= dir->names.size()) return nullptr;
    const std::string& name = dir->names[dir->next++];
    std::snprintf(dir->entry.name, sizeof dir->entry.name, "%s", name.c_str());
    std::string full = dir->hostPath;
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
    struct stat st;
    dir->entry.isRegularFile = (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? 1 : 0;
    return &dir->entry;
}

int camClosedir(CamDir* dir) {
    if (dir == nullptr) return -1;
    delete dir;
    return 0;
}

namespace {

// The lock is taken on the folder that holds the file: the file itself is
// replaced by every save, and a lock on the old one would not hold back a
// program that opens the new one.
int lockFd = -1;
// How long a save waits for another program's save before it gives up.
const auto kLockPatience = std::chrono::seconds(10);
// A wait shorter than this (another save of a small archive) goes unsaid.
const auto kLockQuiet = std::chrono::milliseconds(500);
const char kLockWaitKey[] = "lock-wait";

// The card file's name on the PC, also where the mapping refuses it (a
// link out of the card): the player knows the card folder, not the
// camera's paths.
std::string HostName(const char* cameraPath) {
    std::string hostPath;
    if (host::MapCameraPath(cameraPath, &hostPath) || host::LexicalPath(cameraPath, &hostPath))
        return hostPath;
    return std::string(cameraPath);
}

std::string Reason(int error) {
    // The mapping's own reason (see MapCameraPath), also a rename's onto
    // another file system.
    if (error == EXDEV) return "it leads out of the card folder, through a link or to another disk";
    // Only the card's lock gives up so (camLockFile).
    if (error == ETIMEDOUT) return "another program held the card's lock for 10 s";
    return error != 0 ? std::strerror(error) : "unknown error";
}

void CallUnlockHook(const char* path) {
    const int why = errno;
    ++host::inHook;
    host::unlockHook(path);
    --host::inHook;
    errno = why;
}

// camLockFile's failure once the lock hook let it go on: the hook's side is
// let go too.
int LockNotTaken(const char* path, int why) {
    errno = why;
    if (host::lockHook && host::unlockHook) CallUnlockHook(path);
    return -1;
}

}  // namespace

int camLockFile(const char* path) {
    std::string hostPath;
    if (ShouldFail(FileOp::Lock)) {
        errno = EIO;
        return -1;
    }
    if (lockFd >= 0) {
        errno = EDEADLK;
        return -1;
    }
    if (!host::MapCameraPath(path, &hostPath)) return -1;
    if (host::lockHook) {
        ++host::inHook;
        const int refused = host::lockHook(path);
        --host::inHook;
        if (refused != 0) {
            errno = refused;
            return -1;
        }
    }
    const size_t slash = hostPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LockNotTaken(path, errno);
    const auto start = std::chrono::steady_clock::now();
    const auto giveUp = start + kLockPatience;
    bool said = false;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const auto now = std::chrono::steady_clock::now();
        if ((errno != EWOULDBLOCK && errno != EINTR) || now > giveUp) {
            const int why = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
            if (said) host::ResolveNotice(kLockWaitKey);
            close(fd);
            return LockNotTaken(path, why);
        }
        // The game stands still meanwhile: the player must know why.
        if (!said && now - start >= kLockQuiet) {
            host::Notify(kLockWaitKey, "waiting for another program's save on the card (" +
                                           hostPath.substr(0, slash) +
                                           " is locked); the game stands still for at most 10 s, "
                                           "then gives this save up");
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (said) host::ResolveNotice(kLockWaitKey);
    lockFd = fd;
    return 0;
}

int camUnlockFile(const char* path) {
    if (lockFd < 0) return -1;
    flock(lockFd, LOCK_UN);
    close(lockFd);
    lockFd = -1;
    if (host::unlockHook) CallUnlockHook(path);
    return 0;
}

void camReportCardProblem(const char* path, int problem, int error) {
    // One notice for saving, whatever file of the save failed, so that the
    // next save that goes through clears it.
    const std::string saveKey = "archive-save";
    const std::string readKey = std::string("cannot-read:") + path;
    const std::string countKey = std::string("count:") + path;
    const std::string name = HostName(path);
    const std::string lost =
        "the levels solved in this run will be missing at the next start unless a later save "
        "succeeds";
    switch (problem) {
    case kCamNoProblem:
        host::ResolveNotice(saveKey);
        host::ResolveNotice(readKey);
        host::ResolveNotice(countKey);
        break;
    case kCamCannotRead:
        host::Notify(readKey, name + " cannot be read (" + Reason(error) +
                                  "): the levels solved before are not marked, and no save "
                                  "will replace it; make it readable and start again");
        break;
    case kCamCountDamaged:
        // Resolved with the save's notices: the next save writes it right.
        host::Notify(countKey, name +
                                   " is damaged: its record count disagrees with its size; "
                                   "every whole record in it is kept, and the next save "
                                   "writes the count right");
        break;
    case kCamNoTempName: {
        const size_t slash = name.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
        host::Notify(saveKey, "solved levels not saved: every temporary name the game uses in " +
                                  folder +
                                  " (qbxlevel.tmp, qbxlev00.tmp to qbxlev15.tmp) is taken by "
                                  "something that is not a file; remove those and solve a level "
                                  "again; " +
                                  lost);
        break;
    }
    case kCamSaveHeldBack:
        host::Notify(saveKey, "solved levels not saved: " + name + " cannot be read (" +
                                  Reason(error) + ") and is kept as it is; " + lost);
        break;
    default:
        host::Notify(saveKey,
                     "solved levels not saved: " + name + ": " + Reason(error) + "; " + lost);
        break;
    }
}

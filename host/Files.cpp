// The card's files: camera paths under "/B/" are mapped onto the card
// folder, and every call goes through this one seam so that tests can make
// any of them fail.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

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
int failCountdown[static_cast<int>(FileOp::OpenDir) + 1];
long readBudget = -1;  // bytes still to be read before reads end early; -1 none
int closeCountdown = 0;  // closes until afterClose runs (0 = none armed)
std::function<void()> afterClose;

bool ShouldFail(FileOp op) {
    int& n = failCountdown[static_cast<int>(op)];
    if (n == 0) return false;
    if (--n == 0) return true;
    return false;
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

bool MapCameraPath(const char* cameraPath, std::string* hostPath) {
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
    // A link inside the card must not lead out of it either.
    std::string realCard;
    std::string realTarget;
    if (!RealPrefix(cardDir, &realCard) || !RealPrefix(result, &realTarget)) return false;
    if (realTarget.compare(0, realCard.size(), realCard) != 0) return false;
    if (realTarget.size() > realCard.size() && realTarget[realCard.size()] != '/') return false;
    *hostPath = result;
    return true;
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

CamFile* camFopen(const char* path, const char* mode) {
    std::string hostPath;
    if (ShouldFail(FileOp::Open) || !host::MapCameraPath(path, &hostPath)) {
        errno = ENOENT;
        return nullptr;
    }
    // A folder opens with fopen on Linux but is no file of the card.
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    FILE* f = std::fopen(hostPath.c_str(), mode);
    if (f == nullptr) return nullptr;
    CamFile* file = new CamFile;
    file->file = f;
    return file;
}

size_t camFread(void* data, size_t size, size_t count, CamFile* file) {
    if (file == nullptr || size == 0) return 0;
    if (ShouldFail(FileOp::Read)) return 0;
    if (host::readBudget >= 0) {
        size_t fit = static_cast<size_t>(host::readBudget) / size;
        if (count > fit) count = fit;
    }
    size_t got = std::fread(data, size, count, file->file);
    if (host::readBudget >= 0) host::readBudget -= static_cast<long>(got * size);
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
    return std::rename(a.c_str(), b.c_str());
}

int camRemove(const char* path) {
    std::string p;
    if (ShouldFail(FileOp::Remove) || !host::MapCameraPath(path, &p)) return -1;
    return std::remove(p.c_str());
}

CamDir* camOpendir(const char* path) {
    std::string hostPath;
    if (ShouldFail(FileOp::OpenDir) || !host::MapCameraPath(path, &hostPath)) return nullptr;
    DIR* d = opendir(hostPath.c_str());
    if (d == nullptr) return nullptr;
    CamDir* dir = new CamDir;
    while (struct dirent* e = readdir(d)) dir->names.push_back(e->d_name);
    closedir(d);
    std::sort(dir->names.begin(), dir->names.end());
    dir->next = 0;
    dir->hostPath = hostPath;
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

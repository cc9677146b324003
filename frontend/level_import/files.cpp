// Files on a card folder that other programs and the player touch: sources
// read only when they are regular files, outputs created exclusively under
// a temporary name and put in place without replacing anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/level_import/level_import.h"

namespace levelimport {
namespace {

// On the disk before the name points at it. The browser's file system
// would store the whole card at each sync, with the page waiting; the page
// stores it once the import is done.
bool Sync(int fd) {
#ifdef __EMSCRIPTEN__
    (void)fd;
    return true;
#else
    return fsync(fd) == 0;
#endif
}

}  // namespace

bool ReadSource(const std::string& path, std::string* bytes, std::string* why) {
    bytes->clear();
    // Non-blocking: a pipe put where a file was expected must not hang the
    // import; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = S_ISDIR(st.st_mode) ? "cannot be read: it is a folder" : "not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxSourceSize) {
        close(fd);
        *why = "larger than " + std::to_string(kMaxSourceSize / (1024 * 1024)) +
               " MiB: no level collection is that large";
        return false;
    }
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
        ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A file that shrank while it was read is read as far as it went.
    bytes->resize(got);
    return true;
}

bool Taken(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

SafeFile::~SafeFile() { Discard(); }

bool SafeFile::Create(const std::string& dir, std::string* why) {
    Discard();
    // No ".qbl" in the name: the list must never show a file half written.
    std::string pattern = dir + "/.quibrox-import-XXXXXX";
    std::string buffer = pattern;
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) {
        *why = "cannot write in " + dir + ": " + std::strerror(errno);
        return false;
    }
    fchmod(fd_, 0644);
    temp_ = buffer;
    failed_ = false;
    return true;
}

bool SafeFile::Write(const std::string& text) {
    size_t done = 0;
    while (!failed_ && done < text.size()) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failed_ = true;
        else
            done += static_cast<size_t>(n);
    }
    return !failed_;
}

bool SafeFile::Commit(const std::string& path, bool replace, bool* taken, std::string* why) {
    *taken = false;
    if (fd_ < 0) {
        *why = "nothing to write";
        return false;
    }
    bool ok = !failed_ && Sync(fd_);
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    int result = 0;
    if (replace) {
        result = rename(temp_.c_str(), path.c_str());
    } else {
        // A hard link never replaces what is there; where the file system has
        // none (the browser's), nothing else writes the folder meanwhile.
        result = link(temp_.c_str(), path.c_str());
        if (result != 0 && errno != EEXIST) {
            if (Taken(path)) {
                errno = EEXIST;
            } else {
                result = rename(temp_.c_str(), path.c_str());
            }
        }
    }
    if (result != 0) {
        *taken = errno == EEXIST;
        *why = *taken ? path + " is already there"
                      : "cannot write " + path + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    unlink(temp_.c_str());
    temp_.clear();
    // The folder's entry made lasting too.
    std::string dir =
        path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        Sync(dfd);
        close(dfd);
    }
    return true;
}

void SafeFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace levelimport

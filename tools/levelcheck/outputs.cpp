// The program's output files: never an input, never through a link, every
// write checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tools/levelcheck/cli.h"
#include "tools/levelcheck/levelcheck.h"

namespace levelcheck {
namespace {

// Compares files by device and inode instead of by name, so that two paths or hard links to one
// file count as the same. The caller collects the identities of its inputs and of redirected
// streams first; OpenOutput then tests the file it has really opened against them and empties it
// only when none matches. WriteAll does the writing afterwards.
FileIdentity IdentityOfStat(const struct stat& st) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    return identity;
}

const char* StreamName(int fd) { return fd == 2 ? "standard error" : "standard output"; }

}  // namespace

// stat follows links, so a link to a level file yields the identity of its target. On failure
// errno is left for the caller's message.
bool IdentityOf(const std::string& path, FileIdentity* identity) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *identity = IdentityOfStat(st);
    return true;
}

// Terminals and pipes give false, since only a regular file could also be an input.
bool StreamIdentity(int fd, StreamFile* stream) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stream->fd = fd;
    stream->identity = IdentityOfStat(st);
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, and callers print strerror(errno).
            if (n == 0) errno = EIO;
            return false;
        }
        // A short write is continued: with 4 of 10 bytes taken, the next round offers the last 6.
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

int OpenOutput(const std::string& path, const std::vector<InputFile>& inputs,
               const std::vector<StreamFile>& streams, std::string* message) {
    const std::string shown = EscapeControls(path);
    // A new file cannot be anything else; an old one is opened as it is,
    // without following a link and without blocking on a pipe, and looked at
    // before anything in it changes.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno == EEXIST) fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved because the lstat below may overwrite errno.
        const int error = errno;
        struct stat st;
        if (error == ELOOP)
            *message =
                "cannot write " + shown + ": it is a link, and no file is written through a link";
        else if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            *message = "cannot write " + shown + ": it is not a regular file";
        else
            *message = "cannot write " + shown + ": " + std::strerror(error);
        return -1;
    }
    struct stat st;
    std::string refused;
    if (fstat(fd, &st) != 0) {
        refused = std::string(": ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        refused = ": it is not a regular file";
    } else {
        FileIdentity identity = IdentityOfStat(st);
        for (const InputFile& input : inputs)
            if (refused.empty() && input.identity == identity)
                refused = ": it is " + std::string(input.what) + " of this run (" +
                          EscapeControls(input.name) + ")";
        for (const StreamFile& stream : streams)
            if (refused.empty() && stream.identity == identity)
                refused = std::string(": the program's ") + StreamName(stream.fd) + " goes into it";
    }
    // Clears O_NONBLOCK, then empties the file. Both come after every check, so a refused file
    // keeps its contents.
    if (refused.empty() && fcntl(fd, F_SETFL, 0) == 0 && ftruncate(fd, 0) == 0) return fd;
    if (refused.empty()) refused = std::string(": ") + std::strerror(errno);
    close(fd);
    *message = "cannot write " + shown + refused + "; it is left as it was";
    return -1;
}

}  // namespace levelcheck

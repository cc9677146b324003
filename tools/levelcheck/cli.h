// The program around the checker: where its output goes, which files it
// must not write into, and what stops it.
#ifndef QBX_TOOLS_LEVELCHECK_CLI_H
#define QBX_TOOLS_LEVELCHECK_CLI_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace levelcheck {

// A file by what the system knows it by: the same file under any name.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// One of the program's own streams (1 or 2) that is a regular file.
struct StreamFile {
    int fd = 1;
    FileIdentity identity;
};

struct CliIo {
    // Each writes all of its text or returns false with errno set.
    std::function<bool(const std::string&)> out;  // the report
    std::function<bool(const std::string&)> err;  // messages
    // Standard output and error where they are regular files: the run is
    // refused when one is an input.
    std::vector<StreamFile> streams;
    // The run's stop word (see CheckFiles): a signal handler stores the
    // signal's number. Null: the run has its own.
    std::atomic<int>* stop = nullptr;
};

// The whole program, as RunCli in levelcheck.h.
int RunCli(int argc, const char* const* argv, const CliIo& io);

// The identity of the file at path (links followed), of an open file, of
// one of the program's streams when it is a regular file.
bool IdentityOf(const std::string& path, FileIdentity* identity);
bool StreamIdentity(int fd, StreamFile* stream);

// Writes all of text to fd, again where a signal cut a write short. False
// (errno set) when it cannot.
bool WriteAll(int fd, const std::string& text);

// A file the program reads, by name and identity.
struct InputFile {
    std::string name;
    const char* what;  // "a level file", "the archive"
    FileIdentity identity;
};

// Opens path for writing: created when it is missing; otherwise only a
// regular file, never through a link, and emptied only once it is known to
// be none of inputs and streams. The descriptor, or -1 and why in message.
int OpenOutput(const std::string& path, const std::vector<InputFile>& inputs,
               const std::vector<StreamFile>& streams, std::string* message);

}  // namespace levelcheck

#endif

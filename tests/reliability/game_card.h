// Shared pieces of the reliability tests and the soak driver: card folders
// with the bundled bitmaps and levels, the known solutions, the archive
// file's records and runs in a child process.
#ifndef QBX_TESTS_RELIABILITY_GAME_CARD_H
#define QBX_TESTS_RELIABILITY_GAME_CARD_H

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/Quibrox.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"

namespace rel {

namespace fs = std::filesystem;

inline const fs::path& BundledSystem() {
    static const fs::path path = fs::path(QBX_SOURCE_DIR) / "card" / "system";
    return path;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A card folder of its own, removed with everything in it. It starts with
// the bundled bitmaps and, when asked, the bundled level files.
class Card {
public:
    explicit Card(bool withLevels = false) {
        std::string pattern = (fs::temp_directory_path() / "qbxrel-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) root_ = buffer.data();
        fs::create_directories(System());
        for (const auto& entry : fs::directory_iterator(BundledSystem())) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".bmp" || (withLevels && ext == ".qbl"))
                fs::copy_file(entry.path(), System() / entry.path().filename());
        }
    }
    ~Card() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    bool Ok() const { return !root_.empty() && fs::is_directory(System()); }
    const fs::path& Root() const { return root_; }
    fs::path System() const { return root_ / "system"; }
    void Write(const std::string& name, const std::string& bytes) const {
        WriteFile(System() / name, bytes);
    }
    std::string Read(const std::string& name) const { return ReadFile(System() / name); }
    bool Exists(const std::string& name) const { return fs::exists(System() / name); }
    // Points the host's "/B/" here.
    void Use() const { host::SetCardDir(root_.string()); }
    // Copies the whole card into an empty folder dest.
    void CopyTo(const fs::path& dest) const { fs::copy(root_, dest, fs::copy_options::recursive); }

private:
    fs::path root_;
};

// ------------------------------------------------------------- solutions

// Moves that solve level i of a bundled file, in l u r d (pushes in upper
// case), from tests/fixtures/solutions/<file>.txt.
inline std::map<std::string, std::vector<std::string>> LoadSolutions() {
    std::map<std::string, std::vector<std::string>> out;
    const fs::path folder = fs::path(QBX_FIXTURES) / "solutions";
    if (!fs::is_directory(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt") continue;
        std::vector<std::string>& moves = out[entry.path().stem().string() + ".qbl"];
        std::istringstream in(ReadFile(entry.path()));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            int number = 0;
            std::string solution;
            if (!(fields >> number >> solution) || number < 1) continue;
            if (moves.size() < static_cast<size_t>(number)) moves.resize(number);
            moves[static_cast<size_t>(number) - 1] = solution;
        }
    }
    return out;
}

// The key identifier for a move letter, or -1.
inline int MoveKey(char move) {
    switch (std::tolower(static_cast<unsigned char>(move))) {
    case 'u': return 18;
    case 'l': return 19;
    case 'r': return 20;
    case 'd': return 21;
    default: return -1;
    }
}

// --------------------------------------------------------------- archive

using Record = std::pair<std::string, int>;  // file name, level index

// The bytes of an archive file holding these records.
inline std::string ArchiveBytes(const std::vector<Record>& records) {
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(records.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
    for (const Record& r : records) {
        std::string bytes = r.first;
        bytes.resize(13, '\0');
        bytes.push_back(static_cast<char>(r.second));
        out += bytes;
    }
    return out;
}

// The records of a well-formed archive file: header word 0, a count that
// matches the length exactly, zeros after each name's NUL. False for any
// other bytes.
inline bool ParseArchive(const std::string& bytes, std::vector<Record>* records) {
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 8 || word(0) != 0) return false;
    const uint32_t n = word(4);
    if (n > 0x7FFFFFFFu || bytes.size() != 8 + 14 * static_cast<size_t>(n)) return false;
    records->clear();
    for (size_t i = 0; i < n; ++i) {
        const char* r = bytes.data() + 8 + 14 * i;
        size_t len = 0;
        while (len < 13 && r[len] != '\0') ++len;
        for (size_t k = len; k < 13; ++k)
            if (r[k] != '\0') return false;
        records->push_back({std::string(r, len), static_cast<uint8_t>(r[13])});
    }
    return true;
}

inline std::vector<Record> ArchiveInMemory() {
    std::vector<Record> out;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i) {
        const LevelArchiveRecord& r = Quibrox::levelArchive[i];
        size_t len = 0;
        while (len < sizeof r.fileName && r.fileName[len] != '\0') ++len;
        out.push_back({std::string(r.fileName, len), r.levelIndex});
    }
    return out;
}

inline LevelSetDescription Describe(const std::string& fileName, int index) {
    LevelSetDescription d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.fileName, fileName.c_str(), sizeof d.fileName - 1);
    d.levelIndex = static_cast<uint8_t>(index);
    return d;
}

// ------------------------------------------------------------------ runs

// Runs body in a child process, for runs of the whole game: the game's
// globals are made for one run per process. The child's exit status, or
// 128 + the signal that ended it.
inline int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace rel

#endif

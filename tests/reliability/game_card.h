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

#include "../support/archive_bytes.h"
#include "../support/child_process.h"
#include "../support/temp_card.h"
#include "game/Quibrox.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"

namespace rel {

namespace fs = std::filesystem;

using support::BundledSystem;
using support::ReadText;
using support::WriteText;

// A card folder of its own with the bundled bitmaps and, when asked, the
// bundled level files.
class Card : public support::TempCard {
public:
    explicit Card(bool withLevels = false) : TempCard(withLevels ? kBitmapsAndLevels : kBitmaps) {}
    // Points the host's "/B/" here.
    void Use() const { host::SetCardDir(Root().string()); }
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
        std::istringstream in(ReadText(entry.path()));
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

using Record = support::ArchiveRecord;
using support::ArchiveBytes;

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

// Runs of the whole game go in a child process: the game's globals are
// made for one run per process.
using support::InChild;

}  // namespace rel

#endif

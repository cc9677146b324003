// The level checker behind quibrox-levels: tells a level author how the game
// will read a level file, before the file goes onto the camera. It reads
// through the game's own code (the line reader, the row test, the level
// counter, the loader with its floor fill, the catalogue and the archive
// look-up) on a private card folder, so that it cannot disagree with the
// game.
#ifndef QBX_TOOLS_LEVELCHECK_LEVELCHECK_H
#define QBX_TOOLS_LEVELCHECK_LEVELCHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/Quibrox.h"

namespace levelcheck {

// The list offers at most this many levels of one file: its entries name a
// level by one byte.
enum { kListedLevelsPerFile = 256 };

struct LevelReport {
    int number = 0;           // 1-based place in the file, as the list numbers it
    std::string displayName;  // the list's text for it; empty when the list never shows it
    uint32_t firstLine = 0;   // editor lines (1-based) of its first and last row
    uint32_t lastLine = 0;
    int width = 0;         // longest row, in characters
    int height = 0;        // rows
    int boxes = 0;         // "$" and "*"
    int goals = 0;         // ".", "*" and "+"
    int boxesOnGoals = 0;  // "*"
    bool loads = false;    // the game's loader builds it
    bool offered = false;  // the list offers it (with an archive only)
    bool solved = false;   // the archive holds it (with an archive only)
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

struct FileReport {
    std::string file;  // as given
    std::string name;  // without its folder: the name the card would list
    bool listed = false;
    std::vector<std::string> errors;  // about the file as a whole
    std::vector<std::string> warnings;
    std::vector<LevelReport> levels;
};

// The solved levels, as the game loaded them from an archive file.
struct Archive {
    bool given = false;
    std::vector<LevelArchiveRecord> records;
};

// Reads the archive file at hostPath with the game's archive loader.
// Returns false (with a message) when the file cannot be read at all; a
// damaged file loads as far as the game would load it.
bool LoadArchive(const std::string& hostPath, Archive* archive, std::string* message);

// Checks the level file at hostPath. archive may be null; with one, each
// level's offered and solved are filled in. Leaves the game's card folder,
// level list and archive as it found them.
FileReport CheckFile(const std::string& hostPath, const Archive* archive);

bool HasErrors(const FileReport& report);

// The reports as a person reads them, and as JSON.
std::string FormatText(const std::vector<FileReport>& reports, bool withArchive);
std::string FormatJson(const std::vector<FileReport>& reports, bool withArchive);

// The whole program: 0 when no level has an error, 1 when one has (or a
// file cannot be checked), 2 for bad arguments. What it prints goes to out
// and err.
int RunCli(int argc, const char* const* argv, std::string* out, std::string* err);

}  // namespace levelcheck

#endif

// The level checker behind quibrox-levels: tells a level author how the game
// will read a level file, before the file goes onto the camera. It reads
// through the game's own code (the line reader, the row test, the level
// counter, the loader with its floor fill, the catalogue and the archive
// look-up) on a private card folder, so that it cannot disagree with the
// game.
#ifndef QBX_TOOLS_LEVELCHECK_LEVELCHECK_H
#define QBX_TOOLS_LEVELCHECK_LEVELCHECK_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Quibrox.h"
#include "tools/levelcheck/solver/solver.h"

namespace levelcheck {

// The list offers at most this many levels of one file: its entries name a
// level by one byte.
enum { kListedLevelsPerFile = 256 };

// What the search found for one level, once the game's rules replayed it.
struct SolveReport {
    bool attempted = false;
    Verdict verdict = Verdict::kUnknown;
    std::string solution;  // LURD, empty unless solved
    int moves = 0;
    int pushes = 0;
    bool optimal = false;
    double seconds = 0;
    uint64_t states = 0;
};

// A level's search that CheckFile left to its caller (CheckOptions::
// deferSearch): the board, to be searched on any thread, and the game's
// replay of a solution, to be run on the thread that checks files.
struct DeferredSearch {
    using Replay = std::function<bool(const std::string& solution, std::string* why)>;
    Board board;
    Replay replay;
};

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
    SolveReport solve;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::shared_ptr<DeferredSearch> deferred;  // the search still to run, with deferSearch
};

struct FileReport {
    std::string file;  // as given
    std::string name;  // without its folder: the name the card would list
    bool listed = false;
    size_t nLevels = 0;               // levels found, also when they went to a sink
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
// damaged file loads as far as the game would load it. A missing file is an
// empty archive, as for the game (true, with a note in message).
bool LoadArchive(const std::string& hostPath, Archive* archive, std::string* message);

struct CheckOptions {
    bool solve = false;  // search every level the game can load
    SolveOptions search;
    // The levels come without their search, which is in LevelReport::
    // deferred; FinishSearch adds its result.
    bool deferSearch = false;
    // Nonzero: stop after the level in hand (CheckFile returns what it has).
    const std::atomic<int>* stop = nullptr;
};

// Receives a file's report (its levels not yet in it), then its levels one
// at a time, so that a file of millions of levels is never held whole.
struct ReportSink {
    std::function<void(const FileReport&)> file;
    std::function<void(const LevelReport&)> level;
};

// Checks the level file at hostPath. archive may be null; with one, each
// level's offered and solved are filled in. With a sink the levels go to it
// and the returned report holds none. Leaves the game's card folder, level
// list, archive and level as it found them.
FileReport CheckFile(const std::string& hostPath, const Archive* archive);
FileReport CheckFile(const std::string& hostPath, const Archive* archive,
                     const CheckOptions& options, const ReportSink* sink);

// Adds the result of a deferred search (found) to its level, as CheckFile
// would have: the verdict, the solution once the game replayed it, and the
// error or warning. On the thread that checks files.
void FinishSearch(const SolveResult& found, LevelReport* report);

// Plays solution (LURD) on level index (0-based) of the level file at
// hostPath with the game's loader and Quibrox::MovePlayer. True when every
// letter moves the player as written (a push exactly where it is upper case)
// and the level is solved after the last move and not before; otherwise
// why says what went wrong.
bool ReplaySolution(const std::string& hostPath, int index, const std::string& solution,
                    std::string* why);

bool HasErrors(const FileReport& report);

// The reports as a person reads them, and as JSON, written piece by piece
// to emit as the checker goes.
class ReportWriter {
public:
    ReportWriter(bool json, bool withArchive, std::function<void(const std::string&)> emit);
    void BeginFile(const FileReport& file);  // the file's own lines, before its levels
    void Level(const LevelReport& level);
    void EndFile();
    void Finish();   // the closing summary
    void Stopped();  // in its place when the run was stopped: JSON says so and stays whole

private:
    bool json_;
    bool withArchive_;
    std::function<void(const std::string&)> emit_;
    size_t files_ = 0;
    size_t levelsInFile_ = 0;
    size_t levels_ = 0;
    size_t withErrors_ = 0;
    size_t withWarnings_ = 0;
    size_t badFiles_ = 0;
};

std::string FormatText(const std::vector<FileReport>& reports, bool withArchive);
std::string FormatJson(const std::vector<FileReport>& reports, bool withArchive);

// Text safe to print: control characters (and DEL) as \xNN.
std::string EscapeControls(const std::string& text);

// A JSON string of any bytes (those not in well-formed UTF-8 as U+FFFD).
std::string JsonText(const std::string& text);

// Pushes in a LURD solution: its upper-case letters.
int CountPushes(const std::string& lurd);

// The push counts of a table of published solutions (tab-separated, a
// header line, the solution in LURD in the seventh column), row by row; -1
// for a row without one.
std::vector<int> ReadPublishedPushes(const std::string& path);

// The whole program: 0 when no level has an error, 1 when one has (or a
// file cannot be checked), 2 for bad arguments. What it prints goes to out
// and err as it goes.
int RunCli(int argc, const char* const* argv, const std::function<void(const std::string&)>& out,
           std::string* err);
// The same, collected into strings.
int RunCli(int argc, const char* const* argv, std::string* out, std::string* err);

}  // namespace levelcheck

#endif

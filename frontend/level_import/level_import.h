// Level files in the genre's common plain-text form, brought into the
// game's own: levels separated by blank lines, "-" and "_" floors,
// run-length rows, "|" between rows, titles before or after a board, fields
// ("Title:", "Author:", "Comment:" ... "Comment-End:"), ";" comments and LURD
// solutions. The game cuts a file at every line that is not a row and lets
// blank lines vanish, so each level is written with a title line before it
// and every board row as a row the game reads as meant.
//
// One library for the three callers: quibrox-levels --import, the window
// (a file dropped on it) and the browser page (a file picked or dropped).
#ifndef QBX_FRONTEND_LEVEL_IMPORT_LEVEL_IMPORT_H
#define QBX_FRONTEND_LEVEL_IMPORT_LEVEL_IMPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace levelimport {

enum {
    // The list names a level of a file by one byte.
    kLevelsPerFile = 256,
    kMaxLevelSize = 255,
    // A list entry holds a file name of 12 characters.
    kMaxFileName = 12,
};

// Sources larger than this are refused: no collection comes near it.
constexpr size_t kMaxSourceSize = 256u * 1024 * 1024;

// One board of a source with what stands round it.
struct SourceLevel {
    std::string source;  // the source's name as given
    int number = 0;      // 1-based among the boards of its source
    uint32_t line = 0;   // editor lines (1-based) of its first and last row
    uint32_t lastLine = 0;
    std::string title;                   // empty when the source gives none
    std::vector<std::string> rows;       // in the game's characters
    std::vector<std::string> solutions;  // LURD, as found after the board
    uint32_t solutionLine = 0;           // line of the first solution
    std::string skip;  // why the game cannot play it as the source means; empty when it can
    std::vector<std::string> notes;  // what was changed to write it, and why
};

// A source that starts with a UTF-16 byte-order mark (either byte order),
// as UTF-8 without the mark; false, and out untouched, for any other bytes.
bool Utf16ToUtf8(const char* data, size_t size, std::string* out);

// Reads one source, a board at a time: only the board being read and the
// text after it are held, so a collection of any length costs no more than
// its own bytes (which the caller keeps alive), or, when it is UTF-16, the
// UTF-8 copy the reader makes of it.
class SourceReader {
public:
    SourceReader(const char* data, size_t size, std::string source);
    // Its lines point into the source or into its own copy.
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;
    // The next board, or false at the end of the source.
    bool Next(SourceLevel* level);
    // The text before the first level's own lines (a collection's credits);
    // complete once the first level is out.
    const std::vector<std::string>& Header() const { return header_; }
    // About the source as a whole (a comment block never closed).
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    struct Line {
        std::string_view text;
        uint32_t number;
        int kind;
    };
    struct Board {
        std::vector<Line> rows;
        std::vector<Line> before;  // text that belongs to it, above and below
        std::vector<Line> after;
        size_t lastParagraph = 0;  // where the nearest paragraph above starts in before
        int number = 0;
    };
    bool TakeLine(Line* line);
    int Classify(std::string_view text);
    void EndBoard();
    void StartBoard();
    void ResolveGap(bool atEnd);
    void Finish(Board* board, SourceLevel* level, bool first);

    std::string converted_;
    const char* data_;
    size_t size_;
    size_t position_ = 0;
    uint32_t lineNumber_ = 0;
    std::string source_;
    bool done_ = false;
    bool inComment_ = false;
    uint32_t commentLine_ = 0;
    bool swallowedRow_ = false;
    bool inBoard_ = false;
    bool blankSinceText_ = true;  // no text yet, or a blank line since the last
    bool havePrevious_ = false;
    bool previousIsFirst_ = true;
    bool styleKnown_ = false;
    bool titlesAfter_ = false;
    bool fieldsBefore_ = false;
    bool firstTouchedAbove_ = false;
    int boards_ = 0;
    Board previous_;
    Board current_;
    std::vector<Line> tentative_;  // floor-only and broken lines after the last row
    // The gap since the last board: paragraphs (runs of text lines between
    // blank lines); whether the first touches the board above it.
    std::vector<std::vector<Line>> gap_;
    bool gapTouchesAbove_ = false;
    std::vector<SourceLevel> ready_;
    size_t readyAt_ = 0;
    std::vector<std::string> header_;
    std::vector<std::string> problems_;
};

// A byte of a level line as messages name it: "a tab", "a NUL byte", "\"x\""
// for a visible character, "byte 0xNN" otherwise. The checker's messages
// name bytes the same way.
std::string DescribeByte(unsigned char c);

// A LURD solution as the checker writes them, run-length counts expanded;
// empty when text is not one.
std::string ExpandSolution(std::string_view text);

// The text the game reads as exactly this level: a title line (never a
// row), then the rows.
std::string LevelFileText(const SourceLevel& level);
// The lines at the top of a file, and before the first of a source's levels
// in each file, that keep a collection's credits with it.
std::string HeaderText(const std::string& source, const std::vector<std::string>& header);

// The boards of a text as the game's own line reader and row test cut it.
std::vector<std::vector<std::string>> GameBoards(const std::string& bytes);

// The names of the output files: NAME.qbl for one, NAME1.qbl, NAME2.qbl ...
// for more.
std::string OutputName(const std::string& name, size_t index, size_t nFiles);
// Empty when NAME can name nFiles files; otherwise why not.
std::string NameProblem(const std::string& name, size_t nFiles);
// A NAME made from a source's file name that can name nFiles files.
std::string DefaultName(const std::string& sourcePath, size_t nFiles);
size_t FilesFor(size_t nLevels);

// ---- files on a PC card folder (POSIX)

// Reads a whole regular file (a pipe or a device is refused, a link a
// person made is followed). False with why.
bool ReadSource(const std::string& path, std::string* bytes, std::string* why);

// A file written beside its final name under a temporary one that the list
// never shows, created exclusively, and put in place only when complete: a
// program killed half-way leaves no half file under a level file's name.
class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile();  // an uncommitted file is removed
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    bool Create(const std::string& dir, std::string* why);
    bool Write(const std::string& text);
    // Puts it in place as path: never over an existing file unless replace.
    // False (the temporary file removed) with why; taken tells a name that
    // was already there.
    bool Commit(const std::string& path, bool replace, bool* taken, std::string* why);
    void Discard();

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string temp_;
};

// Whether anything stands at path (a link too, followed or not).
bool Taken(const std::string& path);
// Whether a and b name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// ---- the window's and the page's import: one source into a card folder

struct Added {
    std::string file;  // the name written in the folder
    size_t levels = 0;
};

struct FolderImport {
    std::vector<Added> added;
    std::vector<SourceLevel> skipped;  // rows dropped
    std::vector<std::string> problems;
    size_t levels = 0;
    std::string error;  // nothing was written, and why
};

// Imports the source (bytes, named sourceName) into folder under a free
// name made from sourceName: never over a file already there.
FolderImport ImportIntoFolder(const std::string& folder, const std::string& sourceName,
                              const std::string& bytes);

// What to tell the player of it, a line each.
std::vector<std::string> DescribeImport(const std::string& sourceName, const FolderImport& result);

}  // namespace levelimport

#endif

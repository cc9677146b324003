// Level files as text: a whole card file read into memory and cut into
// lines. The game's counter and loader read through this, and so may any
// tool that checks level files, so that it sees exactly the lines the game
// sees.
#ifndef QBX_GAME_LEVELTEXT_H
#define QBX_GAME_LEVELTEXT_H

#include <cstddef>
#include <cstdint>

#include "game/Quibrox.h"

// Files larger than this are refused as unreadable: no level file comes near
// it, and it keeps a stray picture or archive on the card from taking the
// camera's memory.
enum { kMaxLevelFileSize = 16 * 1024 * 1024 };

// Builds "/B/system/" + fileName into path (kPathBufferSize bytes). At most
// maxNameLength characters of fileName are read, so a name field that lacks
// its NUL is safe. Returns 1 when the whole path fits; 0 otherwise (path
// then holds as much as fits, NUL-terminated, and names no file).
int BuildLevelPath(char* path, const char* fileName, size_t maxNameLength);

// 1 when the length characters at chars form a level row: not empty, only
// space, "#", "$", "*", "+", "." and "@", and not spaces only. Looks at every
// character, also past the line buffer and at NUL bytes.
int IsLevelRowText(const char* chars, size_t length);

// The length of a line's text: a line is a NUL-terminated string, so a NUL
// byte ends it and the bytes after it up to the line break are not read.
uint32_t TextLength(const char* chars, uint32_t bytes);

// One line as the game takes it.
struct LevelLine {
    char text[kLineBufferSize];  // the line, at most 255 characters and a NUL
    uint32_t length;      // its real length, up to a NUL byte; above 255 only text is cut short
    uint32_t bytes;       // the bytes before the line break, a NUL and what follows it included
    const char* start;    // its first character in the file's data
    uint32_t lineNumber;  // 1-based, as a text editor counts (CR LF, CR, LF: one each)
    uint32_t index;       // 0-based among the lines the game takes
};

// A level file in memory and the position of the next line. All zero is an
// empty reader; Release makes it so again.
struct LevelText {
    const char* data;  // the whole file, owned when owned is 1
    uint32_t size;
    uint32_t position;  // next byte to cut from
    uint32_t lineNumber;
    uint32_t nLines;  // lines taken so far
    uint8_t owned;
    // 1 when data holds a NUL byte anywhere, found once per file: level
    // files never do, so their lines need no search for one.
    uint8_t holdsNul;

    // Reads the camera file at path whole (size by seek and tell, one read).
    // Returns 1 when every byte was read; 0 when it cannot be opened, sized,
    // held (over kMaxLevelFileSize) or read in full, and then nothing is kept.
    int ReadFile(const char* path);
    // Cuts lines from data the caller keeps alive (not owned).
    void UseData(const char* chars, uint32_t n);
    // Takes the next line. Any run of CR and LF bytes is one line break; a
    // final line without a break keeps its last character; data of length 0
    // gives one empty line. Returns 1 when a line was taken, 0 at the end.
    int NextLine(LevelLine* line);
    // Takes the next line as NextLine does, without copying it: its first
    // character and its length (for readers that only look at the
    // characters). Returns 1 when a line was taken, 0 at the end.
    int NextSpan(const char** start, uint32_t* length);
    // As NextSpan, but length counts every byte before the line break.
    int NextBytes(const char** start, uint32_t* length);
    // Frees owned data and empties the reader.
    void Release();
};

#endif

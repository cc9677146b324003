// Board rows as the common form writes them: floors "-" and "_", counts
// before a cell or a group ("3(#-)"), "|" between rows. A line is first
// checked without expanding anything, so that a line of text costs nothing
// and a row that would grow past any board is cut before it is held.
#ifndef QBX_FRONTEND_LEVEL_IMPORT_ROW_TEXT_H
#define QBX_FRONTEND_LEVEL_IMPORT_ROW_TEXT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace levelimport {

// A row is not expanded past this many cells (and one more, to tell that it
// was cut): far wider than any board the game plays, never large.
constexpr size_t kMaxRowCells = 4096;
// Groups inside groups: no board needs more than two.
constexpr int kMaxGroupDepth = 8;

enum RowLineKind {
    kNotRowLine,  // text: a character rows never hold, or a count with nothing to repeat
    kRowLine,
    kBadRowLine,  // written as rows, with a fault in its groups or counts
};

struct RowLineCheck {
    int kind = kNotRowLine;
    bool mark = false;  // a wall, box, goal or player somewhere in it
    size_t column = 0;  // of the fault (0-based), kBadRowLine only
    std::string fault;  // kBadRowLine: what is wrong, for the reason a level is left out
};

bool IsRowMark(char c);
bool IsRowFloor(char c);

// What a line is, without expanding it.
RowLineCheck CheckRowLine(std::string_view text);

// The rows of a line CheckRowLine calls kRowLine, in the game's characters
// (floors as spaces), one call of take each; each is cut at kMaxRowCells + 1
// cells.
void ExpandRowLine(std::string_view text, const std::function<void(std::string&&)>& take);

}  // namespace levelimport

#endif

// Reading the common form: lines are cut at CR, LF or CR LF (each one line
// break, so that blank lines survive), classified, and grouped into boards
// and the text round them; writing the game's form; naming the files.
#include "frontend/level_import/level_import.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "frontend/level_import/row_text.h"

namespace levelimport {
namespace {

enum Kind {
    kBlank,    // nothing but spaces and tabs
    kRow,      // a board row with at least one wall, box, goal or player
    kWeak,     // a board row of floor only: a row only between other rows
    kBroken,   // mostly board characters, but one the format does not have
    kText,     // a title or comment
    kField,    // "Key: value", and every line of a comment block
    kSolution  // LURD, or a "Solution" heading
};

const size_t kMaxTitle = 200;       // bytes of a title kept
const size_t kMaxHeaderLines = 40;  // lines of a collection's credits kept
const size_t kMaxHeaderLine = 200;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithWord(std::string_view s, const char* word) {
    size_t n = std::strlen(word);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(s[i]) != word[i]) return false;
    return s.size() == n || s[n] == ':' || s[n] == '(' || IsSpace(s[n]);
}

bool IsLurd(std::string_view s) {
    bool letter = false;
    for (char c : s) {
        if (std::strchr("udlrUDLR", c) != nullptr && c != '\0')
            letter = true;
        else if (!IsDigit(c))
            return false;
    }
    return letter;
}

// A line an author meant as a row, with a character the format lacks (a
// tab, a letter): it begins and ends with board characters, and most of
// what it shows is board characters.
bool LooksBroken(std::string_view text, size_t* badColumn) {
    std::string_view t = Trim(text);
    if (t.empty()) return false;
    char first = t.front();
    char last = t.back();
    if (!(IsRowMark(first) || IsDigit(first) || first == '-' || first == '_')) return false;
    if (!(IsRowMark(last) || last == '-' || last == '_' || last == ')')) return false;
    size_t board = 0;
    size_t other = 0;
    bool wall = false;
    bool bad = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool ok = IsRowMark(c) || IsRowFloor(c) || IsDigit(c) || c == '|' || c == '(' || c == ')';
        if (c == '#') wall = true;
        if (!ok && !bad) {
            bad = true;
            *badColumn = i;
        }
        if (c == ' ') continue;
        if (ok)
            ++board;
        else if (!IsSpace(c))
            ++other;
    }
    return wall && bad && board >= 2 * other;
}

// Printable text for a line of the game's file: control characters become
// spaces, and a cut never splits a UTF-8 sequence.
std::string Printable(std::string_view text, size_t most) {
    std::string out;
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    if (out.size() > most) {
        size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return std::string(Trim(out));
}

// A title or comment line without its ";" and spaces.
std::string CleanText(std::string_view text) {
    std::string_view t = Trim(text);
    while (!t.empty() && t.front() == ';') t.remove_prefix(1);
    return Printable(Trim(t), kMaxTitle);
}

// The key of a "Key: value" line, lower case; empty when it is none.
std::string FieldKey(std::string_view text, std::string_view* value) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 30) return std::string();
    std::string key;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && (c == ' ' || c == '-' || c == '_'))) return std::string();
        key += c == '_' ? '-' : Lower(c);
    }
    *value = Trim(text.substr(colon + 1));
    return key;
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DescribeByte(unsigned char c) {
    if (c == '\t') return "a tab";
    if (c == '\0') return "a NUL byte";
    if (c > ' ' && c < 0x7F) return std::string("\"") + static_cast<char>(c) + "\"";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", c);
    return std::string("byte ") + hex;
}

std::string ExpandSolution(std::string_view text) {
    std::string out;
    size_t count = 0;
    bool counting = false;
    for (char c : text) {
        if (IsSpace(c)) continue;
        if (IsDigit(c)) {
            count = std::min<size_t>(count * 10 + static_cast<size_t>(c - '0'), 1u << 20);
            counting = true;
            continue;
        }
        if (std::strchr("udlrUDLR", c) == nullptr || c == '\0') return std::string();
        out.append(counting ? count : 1, c);
        counting = false;
        count = 0;
    }
    return counting ? std::string() : out;
}

SourceReader::SourceReader(const char* data, size_t size, std::string source)
    : data_(data), size_(size), source_(std::move(source)) {
    if (Utf16ToUtf8(data, size, &converted_)) {
        data_ = converted_.data();
        size_ = converted_.size();
    }
    // A byte-order mark is not text.
    if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) position_ = 3;
}

bool SourceReader::TakeLine(Line* line) {
    if (position_ >= size_) return false;
    size_t end = position_;
    while (end < size_ && data_[end] != '\r' && data_[end] != '\n') ++end;
    line->text = std::string_view(data_ + position_, end - position_);
    line->number = ++lineNumber_;
    // CR LF is one break; CR alone and LF alone are one each.
    if (end < size_) end += data_[end] == '\r' && end + 1 < size_ && data_[end + 1] == '\n' ? 2 : 1;
    position_ = end;
    line->kind = Classify(line->text);
    return true;
}

int SourceReader::Classify(std::string_view text) {
    std::string_view value;
    // A row with a fault in its groups is still a row: its level is left
    // out with the fault, rather than cut in two at it.
    const RowLineCheck check = CheckRowLine(text);
    const bool row = check.kind != kNotRowLine;
    const bool mark = check.mark;
    if (inComment_) {
        std::string key = FieldKey(Trim(text), &value);
        if (key == "comment-end") inComment_ = false;
        // Rows in a comment are lost: said once the source is read.
        if (row && mark) swallowedRow_ = true;
        return kField;
    }
    std::string_view t = Trim(text);
    if (t.empty()) return kBlank;
    if (row) return mark ? kRow : kWeak;
    if (t.front() == ';') return kText;
    if (StartsWithWord(t, "solution")) return kSolution;
    std::string key = FieldKey(t, &value);
    if (!key.empty()) {
        if (key == "comment" && value.empty()) {
            inComment_ = true;
            commentLine_ = lineNumber_;
        }
        return kField;
    }
    if (IsLurd(t)) return kSolution;
    size_t column = 0;
    if (LooksBroken(text, &column)) return kBroken;
    return kText;
}

bool SourceReader::Next(SourceLevel* level) {
    while (readyAt_ >= ready_.size()) {
        ready_.clear();
        readyAt_ = 0;
        if (done_) return false;
        Line line;
        if (!TakeLine(&line)) {
            if (inBoard_) EndBoard();
            ResolveGap(true);
            if (inComment_ && swallowedRow_)
                problems_.push_back("line " + std::to_string(commentLine_) +
                                    ": a \"Comment:\" block that no \"Comment-End:\" closes: the "
                                    "boards after it were read as part of the comment");
            done_ = true;
            continue;
        }
        if (inBoard_) {
            if (line.kind == kRow) {
                current_.rows.insert(current_.rows.end(), tentative_.begin(), tentative_.end());
                tentative_.clear();
                current_.rows.push_back(line);
                continue;
            }
            if (line.kind == kWeak || line.kind == kBroken) {
                tentative_.push_back(line);
                continue;
            }
            EndBoard();
        }
        if (line.kind == kBlank) {
            blankSinceText_ = true;
            continue;
        }
        if (line.kind == kRow) {
            current_ = Board();
            // Broken lines right above the first row belong to the board
            // (floor-only ones only between rows).
            if (!blankSinceText_ && !gap_.empty()) {
                std::vector<Line>& last = gap_.back();
                size_t keep = last.size();
                size_t at = last.size();
                while (at > 0 && (last[at - 1].kind == kBroken || last[at - 1].kind == kWeak)) {
                    --at;
                    if (last[at].kind == kBroken) keep = at;
                }
                current_.rows.assign(last.begin() + static_cast<long>(keep), last.end());
                last.resize(keep);
                if (last.empty()) gap_.pop_back();
            }
            StartBoard();
            current_.rows.push_back(line);
            continue;
        }
        if (gap_.empty() || blankSinceText_) {
            if (gap_.empty()) gapTouchesAbove_ = havePrevious_ && !blankSinceText_;
            gap_.emplace_back();
        }
        gap_.back().push_back(line);
        blankSinceText_ = false;
    }
    *level = std::move(ready_[readyAt_++]);
    return true;
}

void SourceReader::StartBoard() {
    // The gap above is complete: its text goes to the board above it or to
    // this one.
    ResolveGap(false);
    inBoard_ = true;
    current_.number = ++boards_;
    blankSinceText_ = false;
}

void SourceReader::EndBoard() {
    inBoard_ = false;
    // Floor-only lines after the last row are not rows (an underline, or
    // outside the walls); broken ones are, up to the last.
    size_t keep = 0;
    for (size_t i = 0; i < tentative_.size(); ++i)
        if (tentative_[i].kind == kBroken) keep = i + 1;
    current_.rows.insert(current_.rows.end(), tentative_.begin(),
                         tentative_.begin() + static_cast<long>(keep));
    std::vector<Line> rest(tentative_.begin() + static_cast<long>(keep), tentative_.end());
    tentative_.clear();
    previous_ = std::move(current_);
    current_ = Board();
    havePrevious_ = true;
    gap_.clear();
    gapTouchesAbove_ = !rest.empty();
    if (!rest.empty()) gap_.push_back(std::move(rest));
    blankSinceText_ = false;
}

void SourceReader::ResolveGap(bool atEnd) {
    const bool above = havePrevious_;
    const bool below = !atEnd;
    const bool touchesBelow = below && !blankSinceText_ && !gap_.empty();
    if (above && !styleKnown_) {
        // The first board decides for the whole source: titles stand after
        // the boards when the first has none of its own above it and text
        // follows it; fields stand before them when the first has one above.
        styleKnown_ = true;
        bool plainAbove = false;
        for (const Line& l : previous_.before) {
            if (l.kind == kText) plainAbove = true;
            std::string_view value;
            if (l.kind == kField && FieldKey(Trim(l.text), &value) == "title") fieldsBefore_ = true;
        }
        bool plainAfter = false;
        bool plainRightAfter = false;
        for (size_t p = 0; p < gap_.size(); ++p)
            for (const Line& l : gap_[p])
                if (l.kind == kText) {
                    plainAfter = true;
                    if (p == 0 && gapTouchesAbove_) plainRightAfter = true;
                }
        titlesAfter_ = !firstTouchedAbove_ && (plainRightAfter || (!plainAbove && plainAfter));
    }
    Board next;
    for (size_t p = 0; p < gap_.size(); ++p) {
        const bool touchA = p == 0 && gapTouchesAbove_;
        const bool touchB = p + 1 == gap_.size() && touchesBelow;
        const size_t paragraphStart = next.before.size();
        bool anyBelow = false;
        for (const Line& l : gap_[p]) {
            bool toAbove;
            if (!above)
                toAbove = false;
            else if (!below)
                toAbove = true;
            else if (touchA != touchB)
                toAbove = touchA;
            else if (l.kind == kSolution)
                toAbove = true;
            else if (l.kind == kField)
                toAbove = !fieldsBefore_;
            else
                toAbove = titlesAfter_;
            if (toAbove) {
                previous_.after.push_back(l);
            } else {
                next.before.push_back(l);
                anyBelow = true;
            }
        }
        if (anyBelow) next.lastParagraph = paragraphStart;
    }
    if (below && !above) firstTouchedAbove_ = touchesBelow;
    gap_.clear();
    gapTouchesAbove_ = false;
    if (above) {
        SourceLevel level;
        Finish(&previous_, &level, previousIsFirst_);
        previousIsFirst_ = false;
        ready_.push_back(std::move(level));
        havePrevious_ = false;
    }
    if (below) {
        current_.before = std::move(next.before);
        current_.lastParagraph = next.lastParagraph;
    }
}

void SourceReader::Finish(Board* board, SourceLevel* level, bool first) {
    level->source = source_;
    level->number = board->number;
    level->line = board->rows.front().number;
    level->lastLine = board->rows.back().number;
    // The title: a "Title:" field, else the text line nearest the board on
    // the source's side for titles.
    std::string title;
    std::string_view value;
    for (const std::vector<Line>* part : {&board->before, &board->after})
        for (const Line& l : *part)
            if (title.empty() && l.kind == kField && FieldKey(Trim(l.text), &value) == "title")
                title = Printable(value, kMaxTitle);
    const Line* titleLine = nullptr;
    if (title.empty()) {
        if (titlesAfter_) {
            for (const Line& l : board->after)
                if (titleLine == nullptr && l.kind == kText && !CleanText(l.text).empty())
                    titleLine = &l;
        } else {
            for (const Line& l : board->before)
                if (l.kind == kText && !CleanText(l.text).empty()) titleLine = &l;
        }
        if (titleLine != nullptr) title = CleanText(titleLine->text);
    }
    level->title = title;
    if (first) {
        // Before-style: all but the nearest paragraph, which holds the title.
        size_t end = titlesAfter_ ? board->before.size() : board->lastParagraph;
        for (size_t i = 0; i < end && header_.size() < kMaxHeaderLines; ++i)
            header_.push_back(Printable(board->before[i].text, kMaxHeaderLine));
    }

    // Solutions: LURD lines after the board, each run of consecutive ones
    // (a heading opens a new one) one solution.
    std::vector<std::string> candidates;
    uint32_t lastSolutionLine = 0;
    for (const Line& l : board->after) {
        if (l.kind != kSolution) continue;
        std::string_view t = Trim(l.text);
        std::string_view lurd = t;
        bool heading = StartsWithWord(t, "solution");
        if (heading) {
            size_t colon = t.find(':');
            lurd = colon == std::string_view::npos ? std::string_view() : Trim(t.substr(colon + 1));
        }
        if (heading || candidates.empty() || l.number != lastSolutionLine + 1) {
            candidates.emplace_back();
            if (level->solutionLine == 0) level->solutionLine = l.number;
        }
        candidates.back() += std::string(lurd);
        lastSolutionLine = l.number;
    }
    for (const std::string& c : candidates) {
        std::string s = ExpandSolution(c);
        if (!s.empty()) level->solutions.push_back(s);
    }

    // The rows in the game's characters. A board too tall to play is
    // counted to its end but held only as far as it could be played, so
    // that no run of rows, however long, is held expanded.
    std::vector<std::string> problems;
    std::vector<size_t> emptyRows;
    std::vector<uint32_t> rowLines;
    size_t width = 0;
    size_t height = 0;
    uint64_t boxes = 0;  // a board may be counted far past what is held
    uint64_t goals = 0;
    bool player = false;
    size_t px = 0;
    size_t py = 0;
    for (const Line& l : board->rows) {
        auto take = [&](std::string&& r) {
            width = std::max(width, r.size());
            for (size_t c = 0; c < r.size(); ++c) {
                char ch = r[c];
                if (ch == '$' || ch == '*') ++boxes;
                if (ch == '.' || ch == '*' || ch == '+') ++goals;
                if ((ch == '@' || ch == '+') && !player) {
                    player = true;
                    px = c;
                    py = height;
                }
            }
            ++height;
            if (level->rows.size() > kMaxLevelSize) return;
            if (r.find_first_not_of(' ') == std::string::npos)
                emptyRows.push_back(level->rows.size());
            rowLines.push_back(l.number);
            level->rows.push_back(std::move(r));
        };
        const RowLineCheck check = CheckRowLine(l.text);
        if (check.kind == kRowLine) {
            ExpandRowLine(l.text, take);
            continue;
        }
        if (problems.empty()) {
            if (check.kind == kBadRowLine) {
                problems.push_back("line " + std::to_string(l.number) + " column " +
                                   std::to_string(check.column + 1) + ": " + check.fault);
            } else {
                size_t column = 0;
                LooksBroken(l.text, &column);
                problems.push_back("line " + std::to_string(l.number) + " column " +
                                   std::to_string(column + 1) + ": " +
                                   DescribeByte(static_cast<unsigned char>(l.text[column])) +
                                   " is not a level character");
            }
        }
        // The rest of the row as it reads, so that the other reasons are
        // about the board the author drew.
        std::string row;
        for (char c : l.text) row += IsRowMark(c) ? c : ' ';
        take(std::move(row));
    }

    if (!player) problems.push_back("no player: no \"@\" or \"+\"");
    if (width > kMaxLevelSize || height > kMaxLevelSize)
        problems.push_back(std::to_string(width > kMaxRowCells ? kMaxRowCells : width) +
                           (width > kMaxRowCells ? "+" : "") + " x " + std::to_string(height) +
                           ": the game plays levels of at most 255 x 255");
    if (boxes < goals)
        problems.push_back("fewer boxes (" + std::to_string(boxes) + ") than goals (" +
                           std::to_string(goals) + ")");
    else if (boxes == 0)
        problems.push_back("no boxes and no goals");

    // A row of floor only would end the level in the game's form. A cell of
    // it that the player can never reach may hold a wall instead: no box
    // and no player can ever be there, so play is the same.
    if (problems.empty() && !emptyRows.empty()) {
        std::vector<uint8_t> reach(width * height, 0);
        auto wall = [&](size_t x, size_t y) {
            const std::string& r = level->rows[y];
            return x < r.size() && r[x] == '#';
        };
        std::vector<size_t> stack = {py * width + px};
        reach[py * width + px] = 1;
        while (!stack.empty()) {
            size_t i = stack.back();
            stack.pop_back();
            size_t x = i % width;
            size_t y = i / width;
            const size_t nx[4] = {x + 1, x - 1, x, x};
            const size_t ny[4] = {y, y, y + 1, y - 1};
            for (int d = 0; d < 4; ++d) {
                if (nx[d] >= width || ny[d] >= height) continue;  // wraps below 0
                size_t j = ny[d] * width + nx[d];
                if (reach[j] || wall(nx[d], ny[d])) continue;
                reach[j] = 1;
                stack.push_back(j);
            }
        }
        for (size_t k : emptyRows) {
            size_t column = 0;
            while (column < width && reach[k * width + column]) ++column;
            if (column == width) {
                problems.push_back("line " + std::to_string(rowLines[k]) +
                                   ": an empty row the player can walk along from end to end, "
                                   "which the game's form cannot hold (it would end the level "
                                   "there)");
                break;
            }
            level->rows[k] = std::string(column, ' ') + '#';
            level->notes.push_back("line " + std::to_string(rowLines[k]) +
                                   ": the empty row is written with a wall in column " +
                                   std::to_string(column + 1) +
                                   ", a cell the player can never reach, so that the game reads "
                                   "it as a row");
        }
    }
    for (size_t i = 0; i < problems.size(); ++i) level->skip += (i > 0 ? "; " : "") + problems[i];
}

std::string LevelFileText(const SourceLevel& level) {
    std::string out = "; ";
    out += level.title.empty()
               ? "level " + std::to_string(level.number) + " of " + FileNameOf(level.source)
               : level.title;
    out += '\n';
    for (const std::string& row : level.rows) out += row + '\n';
    return out;
}

std::string HeaderText(const std::string& source, const std::vector<std::string>& header) {
    std::string out = "; from " + Printable(FileNameOf(source), kMaxHeaderLine) + "\n";
    for (const std::string& line : header) {
        if (line.empty()) continue;
        out += line.front() == ';' ? line : "; " + line;
        out += '\n';
    }
    return out;
}

size_t FilesFor(size_t nLevels) { return (nLevels + kLevelsPerFile - 1) / kLevelsPerFile; }

std::string OutputName(const std::string& name, size_t index, size_t nFiles) {
    return nFiles <= 1 ? name + ".qbl" : name + std::to_string(index + 1) + ".qbl";
}

std::string NameProblem(const std::string& name, size_t nFiles) {
    if (name.empty()) return "the name is empty";
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr)
            return "the name may hold letters, digits and punctuation other than / \\ : * ? \" < > "
                   "|";
    }
    if (name.front() == '.') return "the name may not begin with \".\"";
    std::string longest = OutputName(name, nFiles > 0 ? nFiles - 1 : 0, nFiles);
    if (longest.size() > kMaxFileName)
        return longest + " is longer than 12 characters, the longest name the level list takes";
    return std::string();
}

std::string DefaultName(const std::string& sourcePath, size_t nFiles) {
    std::string file = FileNameOf(sourcePath);
    std::string name;
    for (char c : file.substr(0, file.find('.'))) {
        bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '-';
        if (keep) name += c;
    }
    if (name.empty()) name = "levels";
    size_t digits = nFiles <= 1 ? 0 : std::to_string(nFiles).size();
    size_t room = kMaxFileName - 4 - digits;
    if (name.size() > room) name.resize(room);
    return name;
}

}  // namespace levelimport

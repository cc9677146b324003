// Board rows with counts and groups: checked in one pass that allocates
// nothing, then expanded with every group expanded once and copied, so that
// the work is the line's length and the cells kept, however the counts nest.
#include "frontend/level_import/row_text.h"

#include <algorithm>
#include <cstring>

namespace levelimport {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t ReadCount(std::string_view t, size_t* i) {
    size_t n = 0;
    while (*i < t.size() && IsDigit(t[*i])) {
        n = std::min<size_t>(n * 10 + static_cast<size_t>(t[*i] - '0'), kMaxRowCells + 1);
        ++*i;
    }
    return n;
}

size_t Closing(std::string_view t, size_t open) {
    size_t depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) return i;
    }
    return t.size();
}

// Appends the cells of t[begin, end), a checked run of cells and groups, to
// out until it holds most.
void Expand(std::string_view t, size_t begin, size_t end, std::string* out, size_t most) {
    size_t i = begin;
    while (i < end && out->size() < most) {
        size_t n = IsDigit(t[i]) ? ReadCount(t, &i) : 1;
        if (t[i] == '(') {
            const size_t close = Closing(t, i);
            std::string once;
            Expand(t, i + 1, close, &once, most - out->size());
            for (size_t k = 0; k < n && out->size() < most; ++k)
                out->append(once, 0, std::min(once.size(), most - out->size()));
            i = close + 1;
        } else {
            out->append(std::min(n, most - out->size()), IsRowFloor(t[i]) ? ' ' : t[i]);
            ++i;
        }
    }
}

}  // namespace

bool IsRowMark(char c) { return c != '\0' && std::strchr("#@+$*.", c) != nullptr; }
bool IsRowFloor(char c) { return c == ' ' || c == '-' || c == '_'; }

RowLineCheck CheckRowLine(std::string_view text) {
    RowLineCheck check;
    for (char c : text) {
        const bool known =
            IsRowMark(c) || IsRowFloor(c) || IsDigit(c) || c == '|' || c == '(' || c == ')';
        if (!known) return RowLineCheck();
        if (IsRowMark(c)) check.mark = true;
    }
    auto fault = [&check](size_t column, const char* what) {
        if (!check.fault.empty()) return;
        check.column = column;
        check.fault = what;
    };
    // The groups open at each depth (1-based) and whether each holds a cell.
    size_t open[kMaxGroupDepth + 1] = {};
    bool filled[kMaxGroupDepth + 1] = {};
    size_t depth = 0;
    bool counting = false;
    size_t count = 0;
    size_t countAt = 0;
    // The end of the line ends the last row as a bar does.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '|';
        if (IsDigit(c)) {
            if (!counting) countAt = i;
            count = counting ? std::min<size_t>(count * 10 + static_cast<size_t>(c - '0'),
                                                kMaxRowCells + 1)
                             : static_cast<size_t>(c - '0');
            counting = true;
            continue;
        }
        // A count that repeats nothing, or a bracket with no count, is text
        // ("#12", "(.)"), as it was before groups were read.
        if (c == '(' && !counting) return RowLineCheck();
        if (counting && (c == ')' || c == '|')) return RowLineCheck();
        if (counting && count == 0) fault(countAt, "a count of 0, which repeats nothing");
        counting = false;
        if (c == '(') {
            ++depth;
            if (depth > static_cast<size_t>(kMaxGroupDepth)) {
                fault(i, "groups inside groups deeper than 8");
            } else {
                open[depth] = i;
                filled[depth] = false;
            }
        } else if (c == ')') {
            if (depth == 0) {
                fault(i, "a \")\" that closes no group");
                continue;
            }
            if (depth <= static_cast<size_t>(kMaxGroupDepth) && !filled[depth])
                fault(open[depth], "an empty group");
            --depth;
            if (depth <= static_cast<size_t>(kMaxGroupDepth)) filled[depth] = true;
        } else if (c == '|') {
            if (depth > 0) fault(open[1], "a \"(\" that no \")\" closes in its row");
            depth = 0;
        } else if (depth <= static_cast<size_t>(kMaxGroupDepth)) {
            filled[depth] = true;
        }
    }
    check.kind = check.fault.empty() ? kRowLine : kBadRowLine;
    return check;
}

void ExpandRowLine(std::string_view text, const std::function<void(std::string&&)>& take) {
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        const size_t end = bar == std::string_view::npos ? text.size() : bar;
        // A closing bar ends the last row rather than opening an empty one.
        if (bar == std::string_view::npos && end == start && start > 0) break;
        std::string row;
        Expand(text, start, end, &row, kMaxRowCells + 1);
        take(std::move(row));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
}

}  // namespace levelimport

/*
 * Turns notices into a band of text in three steps: each message is shortened, wrapped to a column
 * count and fitted into a limited number of lines, which are then drawn dot by dot. NoticeColumns,
 * NoticeBandHeight and DrawNotices measure with the same margin and character sizes, so a change
 * to one must be made in the others. Nothing is kept between calls.
 */
#include "frontend/window_notices.h"

#include <algorithm>
#include <sstream>

#include "frontend/window_font.h"

#ifdef QBX_HAVE_SDL
#include <SDL.h>
#endif

namespace frontend {

namespace {

constexpr int kBandMargin = 4;
constexpr int kLineHeight = kGlyphRows + 2;

// "/home/me/card/system/qbxcel16.bmp" -> "qbxcel16.bmp", keeping the
// brackets, quotes and stops round it; a word without a slash stays.
std::string LastPart(const std::string& word) {
    const size_t begin = word.find_first_not_of("([\"'");
    if (begin == std::string::npos) return word;
    size_t end = word.find_last_not_of(")]\"',.:;");
    // A word of punctuation alone, such as "(:", can end before it begins.
    if (end == std::string::npos || end < begin) return word;
    std::string path = word.substr(begin, end - begin + 1);
    std::string folder;
    // Trailing slashes would leave an empty last part, so they come off first and one goes back:
    // "(/home/me/card/)." becomes "(card/).".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
        folder = "/";
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return word;
    return word.substr(0, begin) + path.substr(slash + 1) + folder + word.substr(end + 1);
}

// The words of text in lines of at most width characters; a word longer
// than a line is cut.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    for (std::string word; in >> word;) {
        // The 1 is the space that would join the word to the line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        // Here line is already empty. At width 8 a word of 20 characters gives pieces of 8 and 8,
        // and the last 4 start the next line. A width of 0 would loop for ever; the minimum in
        // NoticeLines prevents that.
        while (word.size() > width) {
            lines.push_back(word.substr(0, width));
            word = word.substr(width);
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::string ShortNotice(const std::string& message) {
    // Without a "; " find returns npos and the whole message is kept.
    const std::string head = message.substr(0, message.find("; "));
    std::istringstream in(head);
    std::string out;
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + LastPart(word);
    return out;
}

std::vector<std::string> NoticeLines(const std::vector<std::string>& notices, int columns,
                                     int maxLines) {
    std::vector<std::string> lines;
    if (columns < 8 || maxLines < 1) return lines;
    std::vector<std::vector<std::string>> wrapped;
    for (const std::string& notice : notices)
        wrapped.push_back(Wrap(ShortNotice(notice), static_cast<size_t>(columns)));
    const size_t most = static_cast<size_t>(maxLines);
    size_t shown = 0;
    for (; shown < wrapped.size(); ++shown) {
        const std::vector<std::string>& w = wrapped[shown];
        const bool last = shown + 1 == wrapped.size();
        // When not all fit, the last line says how many are left out.
        const size_t limit = last ? most : most - 1;
        // A notice goes in whole or not at all. With maxLines 4 and notices of 2, 1 and 2 lines,
        // the first two fill 3 lines and the last becomes "+ 1 more notice".
        if (lines.size() + w.size() <= limit) {
            lines.insert(lines.end(), w.begin(), w.end());
            continue;
        }
        if (lines.empty()) {  // the first is too long alone: its beginning
            lines.assign(w.begin(), w.begin() + static_cast<long>(limit));
            std::string& end = lines.back();
            // Three characters make way for the dots: at 40 columns, at most 37 are kept.
            end = end.substr(0, std::min(end.size(), static_cast<size_t>(columns) - 3)) + "...";
            // The shortened notice counts as shown, so it is not among those left out.
            ++shown;
        }
        break;
    }
    if (shown < wrapped.size()) {
        const size_t more = wrapped.size() - shown;
        lines.push_back("+ " + std::to_string(more) +
                        (more == 1 ? " more notice" : " more notices"));
    }
    return lines;
}

// The last character needs no gap after it, hence the + 1: a width of 67 leaves 59 pixels, just
// enough for 10 characters.
int NoticeColumns(int width) { return (width - 2 * kBandMargin + 1) / kGlyphAdvance; }

// The 2 taken off is the space below the last line: one line makes 8 + 10 - 2 = 16 pixels.
int NoticeBandHeight(size_t lines) {
    return lines == 0 ? 0 : 2 * kBandMargin + static_cast<int>(lines) * kLineHeight - 2;
}

#ifdef QBX_HAVE_SDL

void DrawNotices(SDL_Renderer* renderer, const std::vector<std::string>& lines, int y, int width) {
    if (lines.empty()) return;
    const SDL_Rect band = {0, y, width, NoticeBandHeight(lines.size())};
    SDL_SetRenderDrawColor(renderer, 0x6A, 0x1C, 0x1C, 255);
    SDL_RenderFillRect(renderer, &band);
    std::vector<SDL_Rect> dots;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int top = y + kBandMargin + static_cast<int>(i) * kLineHeight;
        int x = kBandMargin;
        for (char c : lines[i]) {
            const Glyph* g = GlyphOf(c);
            // A character the font lacks shows as a question mark; a space only moves x on.
            if (g == nullptr && c != ' ') g = GlyphOf('?');
            for (int row = 0; g != nullptr && row < kGlyphRows; ++row)
                for (int col = 0; col < 5; ++col)
                    if ((g->rows[row] >> (4 - col)) & 1) dots.push_back({x + col, top + row, 1, 1});
            x += kGlyphAdvance;
        }
    }
    SDL_SetRenderDrawColor(renderer, 0xFF, 0xF0, 0xD8, 255);
    // All dots share one colour, so a single call draws the whole text over the band.
    SDL_RenderFillRects(renderer, dots.data(), static_cast<int>(dots.size()));
}

#else

void DrawNotices(SDL_Renderer*, const std::vector<std::string>&, int, int) {}

#endif

}  // namespace frontend

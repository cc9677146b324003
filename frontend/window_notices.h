// The notices in the window: while any holds, a band under the LCD and its
// buttons shows each in a short form, wrapped to the band's width; the
// band goes when the last notice does. Standard error has said each in
// full when it arose.
#ifndef QBX_FRONTEND_WINDOW_NOTICES_H
#define QBX_FRONTEND_WINDOW_NOTICES_H

#include <string>
#include <vector>

struct SDL_Renderer;

namespace frontend {

constexpr int kNoticeMaxLines = 4;

// A notice cut to what the player must see: up to its first "; " (the rest
// says what it costs and how to mend it), each path cut to its last part.
std::string ShortNotice(const std::string& message);

// The band's lines for the notices that hold, each line at most columns
// characters, wrapped at spaces; at most maxLines, the last then saying how
// many notices did not fit.
std::vector<std::string> NoticeLines(const std::vector<std::string>& notices, int columns,
                                     int maxLines);

// How many characters a line of a band width pixels wide holds.
int NoticeColumns(int width);

// The band's height in layout pixels for that many lines; 0 for none.
int NoticeBandHeight(size_t lines);

// Draws the band at the top edge y, width pixels wide, in layout pixels.
void DrawNotices(SDL_Renderer* renderer, const std::vector<std::string>& lines, int y, int width);

}  // namespace frontend

#endif

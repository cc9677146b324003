// The window's own small font: 5 pixels wide and 8 rows high (the capitals
// and digits in the top 7, descenders in the last), for the buttons'
// captions and the notices. Built in, because the game's font is a bitmap
// on the card, and a card without it is one thing a notice must say.
#ifndef QBX_FRONTEND_WINDOW_FONT_H
#define QBX_FRONTEND_WINDOW_FONT_H

#include <cstdint>

namespace frontend {

struct Glyph {
    char c;
    uint8_t rows[8];  // 5 pixels each, the leftmost in bit 4
};

// Each character takes 6 pixels across, one of them the gap.
constexpr int kGlyphAdvance = 6;
constexpr int kGlyphRows = 8;

// The glyph of c, or null for a space and for characters the font lacks.
const Glyph* GlyphOf(char c);

}  // namespace frontend

#endif

// Text pixel art to BMP: the reader of the art/ sources and the writer of
// the card's bitmaps. Header-only so that the generator and the unit tests
// share one copy of the code without a library of their own.
//
// Source format, one statement per line; outside a cell, lines starting with
// ';' are comments and blank lines are ignored:
//   sheet W H COLUMNS ROWS BITS   cell size, grid size, 1, 4, 8 or 24 bits (first)
//   colour C RRGGBB [words]       the legend, in palette order; C one character
//   fill C                        colour of undrawn pixels (default: the first colour)
//   shadow C DX DY                a fill pixel whose pixel DX, DY up-left is drawn
//                                 becomes C; several statements add up, each cast
//                                 by the drawing alone, not by other shadows
//   require FIRST LAST            cells that must be drawn
//   cell N [label]                followed by H rows of W colour characters
#ifndef QBX_TOOLS_MKBITMAPS_PIXELART_H
#define QBX_TOOLS_MKBITMAPS_PIXELART_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pixelart {

struct Sheet {
    int cellWidth = 0;
    int cellHeight = 0;
    int columns = 0;
    int rows = 0;
    int bitsPerPixel = 0;
    std::string legend;             // legend[i] is the character of palette entry i
    std::vector<uint32_t> colours;  // 0xRRGGBB, palette order
    std::vector<uint8_t> pixels;    // palette indices, top row first
    std::vector<bool> drawn;        // per cell: given in the source

    int Width() const { return cellWidth * columns; }
    int Height() const { return cellHeight * rows; }
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * Width() + x]; }
    // Pixel (x, y) of cell n, the cells counted row by row.
    uint8_t CellAt(int n, int x, int y) const {
        return At((n % columns) * cellWidth + x, (n / columns) * cellHeight + y);
    }
    int CellCount() const { return columns * rows; }
};

namespace detail {

// Size bounds keep a typo in a source from asking for gigabytes.
const int kMaxCellEdge = 64;
const int kMaxGridEdge = 64;

inline std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Whole-word decimal in [low, high]; false for anything else.
inline bool ParseInt(const std::string& word, int low, int high, int* out) {
    if (word.empty() || word.size() > 9) return false;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

inline bool ParseRgb(const std::string& word, uint32_t* out) {
    if (word.size() != 6) return false;
    uint32_t value = 0;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *out = value;
    return true;
}

inline void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v & 0xFF));
    out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline void PutBgr(std::vector<uint8_t>* out, uint32_t rgb) {
    out->push_back(static_cast<uint8_t>(rgb & 0xFF));
    out->push_back(static_cast<uint8_t>((rgb >> 8) & 0xFF));
    out->push_back(static_cast<uint8_t>((rgb >> 16) & 0xFF));
}

struct Shadow {
    int colour;
    int dx;
    int dy;
    int line;  // of its statement, for errors found at the end
};

inline void ApplyShadows(Sheet* sheet, int fill, const std::vector<Shadow>& shadows) {
    const Sheet drawing = *sheet;
    auto isShadow = [&](int colour) {
        for (const Shadow& s : shadows)
            if (s.colour == colour) return true;
        return false;
    };
    for (const Shadow& s : shadows) {
        for (int n = 0; n < sheet->CellCount(); ++n) {
            int left = (n % sheet->columns) * sheet->cellWidth;
            int top = (n / sheet->columns) * sheet->cellHeight;
            for (int y = s.dy; y < sheet->cellHeight; ++y) {
                for (int x = s.dx; x < sheet->cellWidth; ++x) {
                    size_t at = static_cast<size_t>(top + y) * sheet->Width() + left + x;
                    if (sheet->pixels[at] != fill) continue;
                    int caster = drawing.At(left + x - s.dx, top + y - s.dy);
                    if (caster == fill || isShadow(caster)) continue;
                    sheet->pixels[at] = static_cast<uint8_t>(s.colour);
                }
            }
        }
    }
}

}  // namespace detail

// Reads a source. On failure returns false with *error naming the line.
inline bool ParseSheet(const std::string& text, Sheet* sheet, std::string* error) {
    using detail::ParseInt;
    Sheet s;
    int fill = 0;
    std::vector<detail::Shadow> shadows;
    int requireFirst = 0, requireLast = -1, requireLine = 0;
    int cell = -1;     // cell being read, -1 outside one
    int cellRow = 0;   // rows of it read so far
    int cellLine = 0;  // line of its "cell" statement
    int lineNumber = 0;
    auto failAt = [&](int line, const std::string& message) {
        *error = (line > 0 ? "line " + std::to_string(line) : std::string("end of source")) + ": " +
                 message;
        return false;
    };
    auto fail = [&](const std::string& message) { return failAt(lineNumber, message); };

    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (end == text.size() && line.empty()) break;

        if (cell >= 0) {
            if (static_cast<int>(line.size()) != s.cellWidth)
                return fail("cell " + std::to_string(cell) + " row " + std::to_string(cellRow) +
                            " is " + std::to_string(line.size()) + " characters wide, not " +
                            std::to_string(s.cellWidth));
            int left = (cell % s.columns) * s.cellWidth;
            int top = (cell / s.columns) * s.cellHeight;
            for (int x = 0; x < s.cellWidth; ++x) {
                size_t index = s.legend.find(line[static_cast<size_t>(x)]);
                if (index == std::string::npos)
                    return fail(std::string("'") + line[static_cast<size_t>(x)] +
                                "' is not a colour of the legend");
                s.pixels[static_cast<size_t>(top + cellRow) * s.Width() + left + x] =
                    static_cast<uint8_t>(index);
            }
            if (++cellRow == s.cellHeight) cell = -1;
            continue;
        }

        std::vector<std::string> w = detail::SplitWords(line);
        if (w.empty() || w[0][0] == ';') continue;
        const std::string& op = w[0];
        if (op != "sheet" && s.bitsPerPixel == 0) return fail("the first statement must be sheet");

        if (op == "sheet") {
            if (s.bitsPerPixel != 0) return fail("a second sheet statement");
            if (w.size() != 6 || !ParseInt(w[1], 1, detail::kMaxCellEdge, &s.cellWidth) ||
                !ParseInt(w[2], 1, detail::kMaxCellEdge, &s.cellHeight) ||
                !ParseInt(w[3], 1, detail::kMaxGridEdge, &s.columns) ||
                !ParseInt(w[4], 1, detail::kMaxGridEdge, &s.rows) ||
                !ParseInt(w[5], 1, 24, &s.bitsPerPixel) ||
                (s.bitsPerPixel != 1 && s.bitsPerPixel != 4 && s.bitsPerPixel != 8 &&
                 s.bitsPerPixel != 24))
                return fail(
                    "sheet wants cell width, cell height, columns, rows, and 1, 4, 8 or 24 bits");
            s.pixels.assign(static_cast<size_t>(s.Width()) * s.Height(), 0);
            s.drawn.assign(static_cast<size_t>(s.CellCount()), false);
        } else if (op == "colour") {
            uint32_t rgb;
            if (w.size() < 3 || w[1].size() != 1 || !detail::ParseRgb(w[2], &rgb))
                return fail("colour wants one character and six hex digits");
            if (s.legend.find(w[1][0]) != std::string::npos)
                return fail(std::string("colour '") + w[1][0] + "' given twice");
            // The loader's palette holds at most 255 entries; a 24-bit sheet
            // has no palette, but its legend is kept to the same size.
            if (s.colours.size() >= 255 || s.colours.size() >= (1u << s.bitsPerPixel))
                return fail("more colours than " + std::to_string(s.bitsPerPixel) +
                            " bits per pixel can index");
            s.legend.push_back(w[1][0]);
            s.colours.push_back(rgb);
        } else if (op == "fill" || op == "shadow") {
            size_t index =
                w.size() >= 2 && w[1].size() == 1 ? s.legend.find(w[1][0]) : std::string::npos;
            if (index == std::string::npos) return fail(op + " wants a colour of the legend");
            if (op == "fill") {
                if (w.size() != 2) return fail("fill wants one colour");
                fill = static_cast<int>(index);
            } else {
                detail::Shadow shadow{static_cast<int>(index), 0, 0, lineNumber};
                if (w.size() != 4 || !ParseInt(w[2], 0, s.cellWidth - 1, &shadow.dx) ||
                    !ParseInt(w[3], 0, s.cellHeight - 1, &shadow.dy) || shadow.dx + shadow.dy == 0)
                    return fail("shadow wants a colour and an offset inside the cell");
                shadows.push_back(shadow);
            }
        } else if (op == "require") {
            if (w.size() != 3 || !ParseInt(w[1], 0, s.CellCount() - 1, &requireFirst) ||
                !ParseInt(w[2], requireFirst, s.CellCount() - 1, &requireLast))
                return fail("require wants a first and a last cell of the sheet");
            requireLine = lineNumber;
        } else if (op == "cell") {
            if (s.colours.empty()) return fail("a cell before any colour");
            if (w.size() < 2 || !ParseInt(w[1], 0, s.CellCount() - 1, &cell))
                return fail("cell wants a number below " + std::to_string(s.CellCount()));
            if (s.drawn[static_cast<size_t>(cell)])
                return fail("cell " + std::to_string(cell) + " drawn twice");
            s.drawn[static_cast<size_t>(cell)] = true;
            cellRow = 0;
            cellLine = lineNumber;
        } else {
            return fail("unknown statement '" + op + "'");
        }
    }
    if (cell >= 0)
        return failAt(cellLine, "cell " + std::to_string(cell) + " ends after " +
                                    std::to_string(cellRow) + " of " +
                                    std::to_string(s.cellHeight) + " rows");
    if (s.bitsPerPixel == 0) return failAt(0, "no sheet statement");
    if (s.colours.empty()) return failAt(0, "no colours");
    for (const detail::Shadow& shadow : shadows)
        if (shadow.colour == fill) return failAt(shadow.line, "a shadow in the fill colour");
    for (int n = requireFirst; n <= requireLast; ++n) {
        if (!s.drawn[static_cast<size_t>(n)])
            return failAt(requireLine, "cell " + std::to_string(n) + " is required but not drawn");
    }

    // Undrawn cells were zero-filled while reading; they take the fill colour.
    for (int n = 0; n < s.CellCount(); ++n) {
        if (s.drawn[static_cast<size_t>(n)]) continue;
        int left = (n % s.columns) * s.cellWidth;
        int top = (n / s.columns) * s.cellHeight;
        for (int y = 0; y < s.cellHeight; ++y)
            for (int x = 0; x < s.cellWidth; ++x)
                s.pixels[static_cast<size_t>(top + y) * s.Width() + left + x] =
                    static_cast<uint8_t>(fill);
    }
    detail::ApplyShadows(&s, fill, shadows);
    *sheet = std::move(s);
    return true;
}

// The sheet as an uncompressed BMP: 40-byte information header, bottom-up
// rows padded to 4 bytes; for 1, 4 and 8 bits the colour table right after
// the header and biClrUsed always given, since the camera's loader reads
// nothing else; 24-bit pixels as blue, green, red with no table.
inline std::vector<uint8_t> EncodeBmp(const Sheet& sheet) {
    using detail::Put16;
    using detail::Put32;
    const uint32_t width = static_cast<uint32_t>(sheet.Width());
    const uint32_t height = static_cast<uint32_t>(sheet.Height());
    const uint32_t bits = static_cast<uint32_t>(sheet.bitsPerPixel);
    const uint32_t rowBytes = (width * bits + 31) / 32 * 4;
    const bool trueColour = bits == 24;
    const uint32_t nColours = trueColour ? 0 : static_cast<uint32_t>(sheet.colours.size());
    const uint32_t offBits = 54 + 4 * nColours;
    const uint32_t imageBytes = rowBytes * height;

    std::vector<uint8_t> out;
    out.reserve(offBits + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(&out, offBits + imageBytes);
    Put32(&out, 0);
    Put32(&out, offBits);
    Put32(&out, 40);
    Put32(&out, width);
    Put32(&out, height);
    Put16(&out, 1);
    Put16(&out, bits);
    Put32(&out, 0);
    Put32(&out, imageBytes);
    Put32(&out, 2835);  // 72 dpi
    Put32(&out, 2835);
    Put32(&out, nColours);
    Put32(&out, nColours);
    for (uint32_t k = 0; k < nColours; ++k) {
        detail::PutBgr(&out, sheet.colours[k]);
        out.push_back(0);
    }
    for (int y = sheet.Height() - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        uint32_t acc = 0;
        uint32_t nAcc = 0;
        for (int x = 0; x < sheet.Width(); ++x) {
            if (trueColour) {
                detail::PutBgr(&out, sheet.colours[sheet.At(x, y)]);
                continue;
            }
            acc = (acc << bits) | sheet.At(x, y);
            nAcc += bits;
            if (nAcc == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                nAcc = 0;
            }
        }
        if (nAcc > 0) out.push_back(static_cast<uint8_t>(acc << (8 - nAcc)));
        while (out.size() - rowStart < rowBytes) out.push_back(0);
    }
    return out;
}

inline bool ReadFile(const std::string& path, std::string* text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    text->clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, got);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace pixelart

#endif

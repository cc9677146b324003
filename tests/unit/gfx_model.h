// Test helpers for the picture engine: pattern-filled Windows of every
// pixel format and a one-pixel-at-a-time reading of them, against which the
// fast copies and glyph writers are compared.
#ifndef QBX_TESTS_UNIT_GFX_MODEL_H
#define QBX_TESTS_UNIT_GFX_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Window.h"

namespace gfxmodel {

// A fixed pseudo-random sequence, the same on every machine.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

// Index or word of pixel (x, y), read straight from the bit layout of the
// Window's type (no fast path involved).
inline uint32_t RawPixel(const Window& w, int x, int y) {
    const uint8_t* row = w.rowPointers[y];
    switch (w.dataType) {
    case Indexed1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case Indexed4: return (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0F;
    case Indexed8: return row[x];
    case Value16: return reinterpret_cast<const uint16_t*>(row)[x];
    default: return reinterpret_cast<const uint32_t*>(row)[x];
    }
}

// The LCD word pixel (x, y) stands for: a palette colour or the word itself.
inline uint32_t LcdOf(const Window& w, int x, int y, const uint32_t* colours) {
    const uint32_t v = RawPixel(w, x, y);
    return w.dataType <= Indexed8 ? colours[v] : v;
}

inline uint32_t& LcdAt(Window& w, int x, int y) {
    return reinterpret_cast<uint32_t*>(w.rowPointers[y])[x];
}

// An LCD Window filled with a word that tells each pixel apart.
inline void MakeTarget(Window* w, int width, int height) {
    w->ReplaceBody(0, 0, width, height, YCC32, 0, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            LcdAt(*w, x, y) = 0x0E000000u | static_cast<uint32_t>(y << 12 | x);
}

// A Window of the given type with pseudo-random indices below `indices` (or
// words, one in `keyEvery` of them the colour key). All bytes of the body
// are set, the padding of 1- and 4-bit rows included.
inline void MakePattern(Window* w, DisplayDataType type, int width, int height, uint32_t seed,
                        int indices, int keyEvery = 0) {
    w->ReplaceBody(0, 0, width, height, type, 0, nullptr);
    Lcg rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = w->rowPointers[y];
        if (type == Indexed1 || type == Indexed4) {
            for (int i = 0; i < w->modulo; ++i) row[i] = static_cast<uint8_t>(rng.Next());
        } else if (type == Indexed8) {
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<uint8_t>(rng.Next() % static_cast<uint32_t>(indices));
        } else if (type == Value16) {
            for (int x = 0; x < width; ++x)
                reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(rng.Next());
        } else {
            for (int x = 0; x < width; ++x) {
                uint32_t v = 0x20000000u | (rng.Next() & 0xFFFFFF);
                if (keyEvery > 0 && rng.Next() % static_cast<uint32_t>(keyEvery) == 0) v = kLCDKey;
                reinterpret_cast<uint32_t*>(row)[x] = v;
            }
        }
    }
}

// A colour table of n distinct words; the entries listed in keys are the
// colour key.
inline std::vector<uint32_t> Colours(int n, std::vector<int> keys = {}) {
    std::vector<uint32_t> c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        c[static_cast<size_t>(i)] = 0x60000000u | static_cast<uint32_t>(i * 0x10101);
    for (int k : keys) c[static_cast<size_t>(k)] = kLCDKey;
    return c;
}

inline std::vector<uint32_t> Snapshot(const Window& w) {
    std::vector<uint32_t> s;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x)
            s.push_back(reinterpret_cast<const uint32_t*>(w.rowPointers[y])[x]);
    return s;
}

// The first pixel where two snapshots of a Window differ, as "x,y"; empty
// when they are equal.
inline std::string FirstDifference(const std::vector<uint32_t>& got,
                                   const std::vector<uint32_t>& want, int width) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i])
            return std::to_string(static_cast<int>(i) % width) + "," +
                   std::to_string(static_cast<int>(i) / width);
    return got.size() == want.size() ? "" : "size";
}

}  // namespace gfxmodel

#endif

// LCD words to RGB in integer arithmetic: the coefficients are scaled by a
// million so that every processor rounds the same way (no floating point,
// no fused multiply-add surprises).
#include "host/Lcd.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/Png.h"

namespace host {

namespace {

// Converts LCD words to RGB, hashes them, and writes or checks them as PNG files. LcdWordToRgb
// does the colour arithmetic for both the writing path, through LcdToRgb, and the comparison in
// LcdMatchesPng, so the two agree on every pixel. The hashes work on the raw words instead, so two
// words that clamp to the same colour still hash as different input. No state is kept between
// calls.
const int64_t kScale = 1000000;

// round(numerator / kScale), halves up, then clamped to a byte. Division
// truncates toward zero, which differs from rounding down only below zero,
// where the result is clamped to 0 anyway.
uint32_t RoundClamp(int64_t numerator) {
    // 1500000 gives 2 and 254499999 gives 254; 255500000 gives 256, which is then clamped to 255.
    const int64_t q = (numerator + kScale / 2) / kScale;
    if (q < 0) return 0;
    if (q > 255) return 255;
    return static_cast<uint32_t>(q);
}

}  // namespace

uint32_t LcdWordToRgb(uint32_t word) {
    // Signed arithmetic is needed, as chroma is centred on 128 and goes from -128 to 127. Example:
    // Y 76, Cb 85, Cr 255 gives cb -43 and cr 127, so red is 254054000, green 102576 and blue
    // -196000, which round to 0xFE0000.
    const int64_t cb = static_cast<int64_t>((word >> kCamLcdShiftCb) & 0xFF) - 128;
    const int64_t cr = static_cast<int64_t>((word >> kCamLcdShiftCr) & 0xFF) - 128;
    const int64_t y = static_cast<int64_t>((word >> kCamLcdShiftY) & 0xFF) * kScale;
    const uint32_t r = RoundClamp(y + 1402000 * cr);
    const uint32_t g = RoundClamp(y - 344136 * cb - 714136 * cr);
    const uint32_t b = RoundClamp(y + 1772000 * cb);
    return (r << 16) | (g << 8) | b;
}

void LcdToRgb(const uint32_t* words, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = LcdWordToRgb(words[i]);
        rgb[3 * i] = static_cast<uint8_t>(c >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(c);
    }
}

uint64_t Fnv1a64(const uint8_t* data, size_t size, uint64_t hash) {
    for (size_t i = 0; i < size; ++i) {
        // XOR comes before the multiplication, as FNV-1a requires; the product wraps modulo 2^64.
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

uint64_t HashLcdWords(const uint32_t* words, size_t count) {
    uint64_t hash = kFnvOffset;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t bytes[4] = {
            static_cast<uint8_t>(words[i] >> 24), static_cast<uint8_t>(words[i] >> 16),
            static_cast<uint8_t>(words[i] >> 8), static_cast<uint8_t>(words[i])};
        // Passing the running hash on makes these four-byte steps equal to one pass over all the
        // bytes.
        hash = Fnv1a64(bytes, 4, hash);
    }
    return hash;
}

// The frame must hold kLcdPixels words and cannot be null, unlike in WriteLcdFramePng.
uint64_t HashLcdFrame(const uint32_t* frame) { return HashLcdWords(frame, kLcdPixels); }

std::string HashHex(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool WriteLcdPng(const std::string& path, const uint32_t* words, int width, int height,
                 std::string* error) {
    // Tested before the casts below, where a negative size would become a huge size_t.
    if (width <= 0 || height <= 0) {
        if (error != nullptr) *error = path + ": no picture to write";
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Zeroed RGB is what makes a null picture black. Zeroed LCD words would not do: word 0 has
    // both chromas at -128 and converts to the green 0x008700.
    std::vector<uint8_t> rgb(3 * count, 0);
    if (words != nullptr) LcdToRgb(words, count, rgb.data());
    return WritePng(path, width, height, rgb.data(), error);
}

bool WriteLcdFramePng(const std::string& path, const uint32_t* frame, std::string* error) {
    return WriteLcdPng(path, frame, kLcdWidth, kLcdHeight, error);
}

bool LcdMatchesPng(const std::string& path, const uint32_t* words, int width, int height,
                   int tolerance, std::string* why) {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    std::string error;
    if (!ReadPng(path, &w, &h, &rgb, &error)) {
        if (why != nullptr) *why = error;
        return false;
    }
    // The loops index the file's pixels by the expected size, so a smaller picture must be turned
    // away first.
    if (w != width || h != height) {
        if (why != nullptr) {
            char text[96];
            std::snprintf(text, sizeof text, "size %dx%d, expected %dx%d", w, h, width, height);
            *why = path + ": " + text;
        }
        return false;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + x;
            const uint32_t want = LcdWordToRgb(words[i]);
            const uint32_t got = (static_cast<uint32_t>(rgb[3 * i]) << 16) |
                                 (static_cast<uint32_t>(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
            // Compares red, green, then blue. A difference equal to the tolerance passes: with 2,
            // 100 against 102 is accepted and 103 is not.
            for (int shift = 16; shift >= 0; shift -= 8) {
                const int a = static_cast<int>((want >> shift) & 0xFF);
                const int b = static_cast<int>((got >> shift) & 0xFF);
                if (std::abs(a - b) > tolerance) {
                    if (why != nullptr) {
                        char text[128];
                        std::snprintf(text, sizeof text,
                                      "pixel (%d, %d) is #%06x, expected #%06x (word %08x)", x, y,
                                      got, want, words[i]);
                        *why = path + ": " + text;
                    }
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace host

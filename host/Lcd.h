// The LCD as a person sees it: LCD words turned back into RGB, the hash that
// identifies a frame on every processor, and frames written as PNG files.
#ifndef QBX_HOST_LCD_H
#define QBX_HOST_LCD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/CameraServices.h"

namespace host {

enum { kLcdWidth = kCamLcdWidth, kLcdHeight = kCamLcdHeight, kLcdPixels = kLcdWidth * kLcdHeight };

// One LCD word (Cb, Y, Cr, Y from the top byte down) as RGB 0x00RRGGBB, by
// the inverse of the full-range BT.601 conversion, each channel rounded to
// nearest (halves up) and clamped to 0..255. Luma is taken from the low byte.
uint32_t LcdWordToRgb(uint32_t word);

// count LCD words to 3 * count bytes R, G, B.
void LcdToRgb(const uint32_t* words, size_t count, uint8_t* rgb);

// FNV-1a 64-bit over bytes, continuing from hash (start from kFnvOffset).
const uint64_t kFnvOffset = 0xcbf29ce484222325ull;
uint64_t Fnv1a64(const uint8_t* data, size_t size, uint64_t hash = kFnvOffset);

// FNV-1a 64 of LCD words in display byte order (each word's bytes from the
// most significant down), the same on little- and big-endian machines.
uint64_t HashLcdWords(const uint32_t* words, size_t count);
// The same over one whole 288 x 216 frame.
uint64_t HashLcdFrame(const uint32_t* frame);
// 16 lower-case hex digits.
std::string HashHex(uint64_t hash);

// Writes width x height LCD words (rows contiguous) as an RGB PNG; false and
// *error set on failure (error may be null).
bool WriteLcdPng(const std::string& path, const uint32_t* words, int width, int height,
                 std::string* error = nullptr);
// A whole 288 x 216 frame; a null frame (no frame shown yet) is written black.
bool WriteLcdFramePng(const std::string& path, const uint32_t* frame, std::string* error = nullptr);

// Compares LCD words, seen as RGB, with a PNG file (a golden frame). True when
// the sizes agree and no channel differs by more than tolerance; otherwise
// false with *why naming the first difference (or the read error).
bool LcdMatchesPng(const std::string& path, const uint32_t* words, int width, int height,
                   int tolerance, std::string* why);

}  // namespace host

#endif

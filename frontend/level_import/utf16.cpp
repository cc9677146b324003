// Text that Windows tools write as UTF-16, with the byte-order mark that
// tells its byte order, turned into the 8-bit text the reader takes. Rows
// and fields are ASCII, so they read as in any other file; titles and
// comments outside ASCII become UTF-8, as they are in a UTF-8 file.
#include <cstdint>
#include <string>

#include "frontend/level_import/level_import.h"

namespace levelimport {
namespace {

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool Utf16ToUtf8(const char* data, size_t size, std::string* out) {
    if (size < 2) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    bool big;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
        big = false;
    else if (bytes[0] == 0xFE && bytes[1] == 0xFF)
        big = true;
    else
        return false;
    auto unit = [&](size_t i) -> uint32_t {
        return big ? static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1])
                   : static_cast<uint32_t>(bytes[i + 1] << 8 | bytes[i]);
    };
    out->clear();
    // Three bytes at most for each two: ASCII takes half the bytes.
    out->reserve(size / 2 + 16);
    // A unit that is no character (half a surrogate pair alone, an odd last
    // byte) becomes U+FFFD, so that nothing else of its line is lost.
    const uint32_t kReplacement = 0xFFFD;
    size_t i = 2;
    for (; i + 1 < size; i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), out);
                i += 2;
                continue;
            }
        }
        AppendUtf8(c >= 0xD800 && c < 0xE000 ? kReplacement : c, out);
    }
    if (i < size) AppendUtf8(kReplacement, out);
    return true;
}

}  // namespace levelimport

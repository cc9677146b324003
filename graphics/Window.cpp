// The Window record: shape, pixel memory, row pointers, fills, and the
// RGB to LCD-word conversion.
#include <cstdint>
#include <cstdlib>

#include "graphics/Window.h"
#include "shell/CameraServices.h"

namespace {

// Bytes per row of a pixel format. 1- and 4-bit widths round up, so that the
// last pixels of a row that does not fill its last byte still have a byte of
// their own instead of falling into the next row (or past the body).
int32_t BytesPerRow(int32_t type, int32_t width) {
    if (width <= 0) return 0;
    switch (type) {
    case Indexed1: return static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
    case Indexed4: return static_cast<int32_t>((static_cast<int64_t>(width) + 1) / 2);
    case Indexed8: return width;
    case YCC32:
    case RGB32: return static_cast<int32_t>(static_cast<int64_t>(width) * 4);
    case Value16: return static_cast<int32_t>(static_cast<int64_t>(width) * 2);
    default: return 0;
    }
}

uint32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return static_cast<uint32_t>(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace

Window::Window() { Init(); }

Window::~Window() {
    FreeRowPointers();
    if ((flags & kWindowNotOwner) == 0 && body != nullptr) std::free(body);
}

void Window::Init() {
    x = 0;
    y = 0;
    width = 0;
    height = 0;
    modulo = 0;
    flags = 0;
    dataType = Indexed1;
    body = nullptr;
    rowPointers = nullptr;
}

void Window::ReplaceBody(int newX, int newY, int newWidth, int newHeight, DisplayDataType newType,
                         int newModulo, void* newBody) {
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
    modulo = newModulo != 0 ? newModulo : BytesPerRow(newType, newWidth);
    FreeBody();
    if (newBody != nullptr) {
        body = static_cast<uint8_t*>(newBody);
    } else {
        int64_t size = static_cast<int64_t>(height > 0 ? height : 0) * (modulo > 0 ? modulo : 0);
        body = size > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))) : nullptr;
        if (size > 0 && body == nullptr) {
            // Out of memory: an empty Window is something every drawing
            // operation already treats as nothing to draw, unlike a shape
            // with no memory behind it.
            width = 0;
            height = 0;
        }
    }
    flags &= ~kWindowNotOwner;
    dataType = newType;
    FreeRowPointers();
    AllocAndGenerateRowPointers();
}

int Window::FigureModulo() {
    if ((flags & kWindowNotOwner) != 0) {
        // A view's rows keep the spacing of the Window it looks into. With
        // fewer than two rows there is no spacing to measure; the stored
        // modulo is the same value then.
        if (rowPointers != nullptr && height >= 2)
            return static_cast<int>(rowPointers[1] - rowPointers[0]);
        return modulo;
    }
    return BytesPerRow(dataType, width);
}

void Window::FreeBody() {
    if ((flags & kWindowNotOwner) == 0 && body != nullptr) std::free(body);
    body = nullptr;
    flags &= ~kWindowNotOwner;
}

void Window::AllocAndGenerateRowPointers() {
    if (height <= 0) {
        rowPointers = nullptr;
        return;
    }
    rowPointers =
        static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * static_cast<size_t>(height)));
    if (rowPointers == nullptr) {
        width = 0;
        height = 0;
        return;
    }
    RecalculateRowPointers();
}

void Window::RecalculateRowPointers() {
    if (rowPointers == nullptr) return;
    uint8_t** const rows = rowPointers;
    const int32_t n = height;
    // No arithmetic on a null body: every row of an empty body is null.
    if (body == nullptr) {
        for (int32_t i = 0; i < n; ++i) rows[i] = nullptr;
        return;
    }
    // The spacing in a local: the stores below could otherwise be the
    // Window's own fields, read again after each one.
    const int64_t step = modulo;
    uint8_t* row = body;
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        rows[i] = row;
        rows[i + 1] = row + step;
        row += 2 * step;
    }
    if (i < n) rows[i] = row;
}

void Window::FreeRowPointers() {
    if (rowPointers != nullptr) std::free(rowPointers);
    rowPointers = nullptr;
}

namespace {

// Stores value in the first width units of every row, whatever the type.
template <class Unit>
void FillRows(uint8_t* const* rows, int32_t width, int32_t height, Unit value) {
    if (rows == nullptr) return;
    for (int32_t i = 0; i < height; ++i) {
        Unit* p = reinterpret_cast<Unit*>(rows[i]);
        if (p == nullptr) continue;
        Unit* const end = p + width;
        while (p < end) *p++ = value;
    }
}

}  // namespace

void Window::Fill(uint16_t value) { FillRows(rowPointers, width, height, value); }

void Window::Fill(uint32_t value) { FillRows(rowPointers, width, height, value); }

uint32_t RGB2YCC(uint32_t rgb) {
    const int32_t r = static_cast<int32_t>((rgb >> 16) & 0xFF);
    const int32_t g = static_cast<int32_t>((rgb >> 8) & 0xFF);
    const int32_t b = static_cast<int32_t>(rgb & 0xFF);
    // >> on a negative int is an arithmetic shift (floor division by 1024).
    const uint32_t yy = Clamp((306 * r + 601 * g + 116 * b) >> 10, 16, 240);
    const uint32_t cb = Clamp(128 + ((512 * b - 172 * r - 339 * g) >> 10), 16, 235);
    const uint32_t cr = Clamp(128 + ((512 * r - 428 * g - 83 * b) >> 10), 16, 235);
    return (cb << kCamLcdShiftCb) | (yy << kCamLcdShiftY2) | (cr << kCamLcdShiftCr) |
           (yy << kCamLcdShiftY);
}

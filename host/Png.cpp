// PNG files through libpng's simplified interface, which keeps libpng's
// setjmp error handling inside the library, away from C++ frames.
#include "host/Png.h"

#include <cstring>

#ifdef QBX_HAVE_PNG
#include <png.h>
#endif

namespace host {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

#ifdef QBX_HAVE_PNG

bool PngAvailable() { return true; }

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string* error) {
    // A null rgb is refused here, so a caller wanting a black picture must pass zeroed pixels, as
    // WriteLcdPng does.
    if (width <= 0 || height <= 0 || rgb == nullptr) {
        SetError(error, path + ": no picture to write");
        return false;
    }
    png_image image;
    // libpng requires a cleared structure with its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The first 0 keeps 8-bit samples as they are; the second, the row stride, means rows packed
    // without padding.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr) == 0) {
        SetError(error, path + ": " + image.message);
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb,
             std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, filling in the size and the file's own format.
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        SetError(error, path + ": " + image.message);
        png_image_free(&image);
        return false;
    }
    // Must come after the header is read, which sets format, and before PNG_IMAGE_SIZE, which
    // depends on it: a 288 x 216 picture then needs 288 * 216 * 3 = 186624 bytes.
    image.format = PNG_FORMAT_RGB;
    // With no background colour libpng composites onto what the buffer
    // holds, so a zeroed buffer means "onto black".
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        SetError(error, path + ": " + image.message);
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    // The outputs change only here, after a complete read, so a failure leaves the caller's values
    // alone. Swapping hands over the pixels without a copy and discards what rgb held.
    rgb->swap(pixels);
    return true;
}

#else

bool PngAvailable() { return false; }

bool WritePng(const std::string& path, int, int, const uint8_t*, std::string* error) {
    SetError(error, path + ": this build has no PNG support");
    return false;
}

// The outputs stay unset, so callers must check the result before using them.
bool ReadPng(const std::string& path, int*, int*, std::vector<uint8_t>*, std::string* error) {
    SetError(error, path + ": this build has no PNG support");
    return false;
}

#endif

}  // namespace host

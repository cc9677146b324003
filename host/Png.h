// PNG files of 8-bit RGB pictures, written and read with libpng.
#ifndef QBX_HOST_PNG_H
#define QBX_HOST_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// False in a build without libpng: then every call below fails.
bool PngAvailable();

// Writes width x height pixels of 3 bytes (R, G, B), rows top down without
// padding. False and *error set when it fails (error may be null).
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string* error = nullptr);

// Reads any PNG as 8-bit RGB (palette and grey expanded, 16-bit reduced,
// alpha composited onto black). False and *error set when it fails.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb,
             std::string* error = nullptr);

}  // namespace host

#endif

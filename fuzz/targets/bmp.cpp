// Fuzz target: a BMP file on the card, loaded into Windows.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::CheckBmp(data, size);
    return 0;
}

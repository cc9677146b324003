// Fuzz target: a level file on the card, counted and loaded for the preview only.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::CheckLevelReader(data, size);
    return 0;
}

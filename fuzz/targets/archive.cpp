// Fuzz target: a completion archive on the card, loaded, looked up, added to and saved.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::CheckArchive(data, size);
    return 0;
}

// Fuzz target: a key script, parsed and written back.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::CheckKeyScript(data, size);
    return 0;
}

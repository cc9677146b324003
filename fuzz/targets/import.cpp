// Fuzz target: a file given to the import (the command, the window's drop,
// the page's picker), read as the common form.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::CheckImport(data, size);
    return 0;
}

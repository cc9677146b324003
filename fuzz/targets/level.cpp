// Fuzz target: a level file on the card, one level of it loaded for the preview and
// played in the game.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::CheckPickedLevel(data, size);
    return 0;
}

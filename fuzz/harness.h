// What must hold for any input the game may find on a card: one check per
// kind of input, shared by the fuzz targets (built with clang and libFuzzer)
// and by the regression tests of the normal build, which replay saved inputs
// through the same checks.
#ifndef QBX_FUZZ_HARNESS_H
#define QBX_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

class Window;

namespace harness {

// Called for every violated check with the condition's text and where it
// is. The default prints and aborts, which is what a fuzzer needs; a test
// records the failure instead and goes on.
using FailureHandler = void (*)(const char* what, const char* file, int line);
void SetFailureHandler(FailureHandler handler);
void Fail(const char* what, const char* file, int line);

#define HARNESS_CHECK(condition) \
    ((condition) ? (void)0 : ::harness::Fail(#condition, __FILE__, __LINE__))

// The temporary card the checks write their inputs to, made on first use
// with the bundled bitmaps in its "system" folder and removed at exit; in
// memory (/dev/shm) where there is one and TMPDIR names no other folder.
// Each check points the host at it again, so a test may use other cards in
// between.
const std::string& CardSystemFolder();

// A BMP file, loaded reshaping a Window and into an LCD Window as it is.
void CheckBmp(const uint8_t* data, size_t size);
// A level file: counted, loaded for the preview and, on the host kernel, for
// the game, whose failures answer their requesters; each level that loads is
// drawn, walked and undone. Tries the first two levels, the last, the one
// past it, the first byte's number and the level CheckPickedLevel picks.
void CheckLevelFile(const uint8_t* data, size_t size);
// The same for one level only, the one the first byte picks (its value
// modulo the count; the first when there is none), and played in the game
// when the preview refused it only if the input's length is divisible by 8:
// what the whole-game fuzz target runs. A finding of it replays in
// CheckLevelFile.
void CheckPickedLevel(const uint8_t* data, size_t size);
// The same file through the reader alone (counted and loaded for the
// preview), without a game: cheap enough to try many inputs.
void CheckLevelReader(const uint8_t* data, size_t size);
// A completion archive: loaded, looked up, added to and saved.
void CheckArchive(const uint8_t* data, size_t size);
// A key script: parsed and, when it parses, written back and parsed again.
void CheckKeyScript(const uint8_t* data, size_t size);
// A file given to the import of the common form (import_check.cpp).
void CheckImport(const uint8_t* data, size_t size);

// The stored value of pixel (x, y) of a Window of a BMP file's form: a
// palette index, or an LCD word.
uint32_t PixelAt(const Window& window, int x, int y);

// Lends the requesters the font of the card in use, loaded on the first
// call and kept for the whole run, so that requesters show their texts.
void UseCardFont();

// The check for a target name ("bmp", "level", "levelread", "archive",
// "keyscript"), or
// null for a name that is none of them.
using Check = void (*)(const uint8_t* data, size_t size);
Check CheckFor(const std::string& target);

}  // namespace harness

#endif

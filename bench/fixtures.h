// What the benchmarks draw and read: card folders made afresh in /tmp from
// the repository's card and public level data, generated levels, and an
// 8-bit copy of the cell sheet for the paletted measurements.
#ifndef QBX_BENCH_FIXTURES_H
#define QBX_BENCH_FIXTURES_H

#include <cstddef>
#include <string>

namespace bench {

// A new empty folder under $TMPDIR (or /tmp); empty string on failure.
std::string MakeTempDir(const char* tag);
// Removes every folder MakeTempDir made, with its contents.
void RemoveTempDirs();

bool ReadFile(const std::string& path, std::string* text);
bool WriteFile(const std::string& path, const std::string& text);

// The repository folder the benchmarks were built from.
std::string SourceDir();

// Writes an 8-bit paletted BMP with the same pixels as the 24-bit BMP at
// source (at most 255 distinct colours). False on any other input.
bool WritePalettedSheet(const std::string& source, const std::string& out);

// A level of width x height cells, walls all round, open inside except for a
// few pillars when pillars is set, with nBoxes boxes and as many goals, the
// player near the middle. Text of a level file holding just that level.
std::string GeneratedLevel(int width, int height, int nBoxes, bool pillars);

// The same walls, with nBoxes boxes of which all but one stand on their
// goals; the player stands left of that one, whose goal lies right of it,
// so that one push right solves the level.
std::string OnePushLevel(int width, int height, int nBoxes, bool pillars);

// The text of a level file of at least minBytes: the public Microban set
// repeated.
std::string BigLevelFile(size_t minBytes);

// A card: <dir>/system with the repository's two bitmaps (the cell sheet
// turned into 8 bits when paletted is set) and bench.qbl holding one
// 40 x 30 level that fills the screen. Returns false on any failure.
bool MakeCard(const std::string& dir, bool paletted);
// The same card with bench.qbl holding a 40 x 30 OnePushLevel with 30 boxes.
bool MakeSolvedCard(const std::string& dir);
// The card with bench.qbl holding the given level text.
bool MakeCardWith(const std::string& dir, bool paletted, const std::string& level);

}  // namespace bench

#endif

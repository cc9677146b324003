// The import's reader of the common form: each level written is read by the
// game's line reader as exactly its rows, no board is held past what the
// game could play, and a text of ASCII reads the same in UTF-16.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/level_import/level_import.h"
#include "frontend/level_import/row_text.h"
#include "fuzz/harness.h"

namespace harness {
namespace {

using Board = std::vector<std::string>;

std::vector<levelimport::SourceLevel> ReadAll(const std::string& bytes) {
    levelimport::SourceReader reader(bytes.data(), bytes.size(), "fuzz.txt");
    std::vector<levelimport::SourceLevel> levels;
    levelimport::SourceLevel level;
    while (reader.Next(&level)) levels.push_back(std::move(level));
    return levels;
}

}  // namespace

void CheckImport(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<levelimport::SourceLevel> levels = ReadAll(bytes);
    std::string written;
    std::vector<Board> playable;
    for (const levelimport::SourceLevel& l : levels) {
        HARNESS_CHECK(l.rows.size() <= levelimport::kMaxLevelSize + 1u);
        for (const std::string& row : l.rows)
            HARNESS_CHECK(row.size() <= levelimport::kMaxRowCells + 1);
        if (!l.skip.empty()) continue;
        HARNESS_CHECK(!l.rows.empty() && l.rows.size() <= levelimport::kMaxLevelSize);
        written += levelimport::LevelFileText(l);
        playable.push_back(l.rows);
    }
    HARNESS_CHECK(levelimport::GameBoards(written) == playable);

    bool ascii = true;
    for (size_t i = 0; i < size && ascii; ++i) ascii = data[i] < 0x80;
    if (ascii) {
        std::string wide = "\xFF\xFE";
        for (char c : bytes) {
            wide += c;
            wide += '\0';
        }
        const std::vector<levelimport::SourceLevel> again = ReadAll(wide);
        HARNESS_CHECK(again.size() == levels.size());
        for (size_t i = 0; i < again.size() && i < levels.size(); ++i) {
            HARNESS_CHECK(again[i].rows == levels[i].rows);
            HARNESS_CHECK(again[i].title == levels[i].title);
            HARNESS_CHECK(again[i].skip == levels[i].skip);
            HARNESS_CHECK(again[i].line == levels[i].line);
        }
    }
}

}  // namespace harness

// Inputs that once broke a reader, kept in tests/fixtures/regress/<target>/,
// and the fuzzers' seed corpora, played through the fuzz targets' own
// checks in the normal build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "game_card.h"

namespace {

namespace fs = std::filesystem;

// Reports at the harness's own file and line, and returns after a non-fatal failure instead of
// ending the test.
void RecordFailure(const char* what, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << "check failed: " << what;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    // A missing folder counts as empty; directory_iterator would throw on it.
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the order of inputs the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

class ReaderInputs : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderInputs, HoldEveryCheck) {
    const std::string target = GetParam();
    const harness::Check check = harness::CheckFor(target);
    // Leaves the test before the handler is set, so there is nothing to put back.
    ASSERT_NE(check, nullptr);
    const std::string previousCard = host::CardDir();
    harness::SetFailureHandler(RecordFailure);
    size_t seeds = 0;
    for (const fs::path& folder : {fs::path(QBX_FIXTURES) / "regress" / target,
                                   fs::path(QBX_SOURCE_DIR) / "fuzz" / "corpus" / target}) {
        for (const fs::path& file : FilesIn(folder)) {
            // Names the input in a failure, which RecordFailure alone cannot do.
            SCOPED_TRACE(file.string());
            const std::string bytes = rel::ReadText(file);
            check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++seeds;
        }
    }
    harness::SetFailureHandler(nullptr);
    host::SetCardDir(previousCard);
    // Without this, two missing or empty folders would pass with nothing checked.
    EXPECT_GT(seeds, 0u) << "no inputs for " << target;
}

// Each name selects both the check and its two input folders.
INSTANTIATE_TEST_SUITE_P(Targets, ReaderInputs,
                         ::testing::Values("bmp", "level", "archive", "keyscript", "import"));

}  // namespace

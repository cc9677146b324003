// A source imported straight into a card folder, as the window and the
// browser page do with a file the player gives them: under a name of its
// own that nothing in the folder holds yet.
#include <cstring>
#include <string>
#include <vector>

#include "game/LevelText.h"
#include "frontend/level_import/level_import.h"

namespace levelimport {
namespace {

// The n-th name to try: NAME, then NAME_2, NAME_3 ..., cut so that every
// file of the import still fits 12 characters.
std::string Candidate(const std::string& base, int n, size_t nFiles) {
    std::string suffix = n <= 1 ? std::string() : "_" + std::to_string(n);
    size_t digits = nFiles <= 1 ? 0 : std::to_string(nFiles).size();
    // For a limit of 12 characters, base "SOKOBANS", n = 2 and three files, the suffix is "_2",
    // one digit is kept for the file's number, and room is 12 - 4 - 1 - 2 = 5, which gives
    // "SOKOB_2". The 4 is for the extension.
    size_t room = kMaxFileName - 4 - digits - suffix.size();
    return base.substr(0, room) + suffix;
}

// A file the list takes by its name, which the game already reads as the
// import would write it, goes onto the card as it is.
bool KeepsAsItIs(const std::string& name, const std::string& bytes,
                 const std::vector<std::vector<std::string>>& boards, size_t nLevels) {
    // boards holds only the levels read without notes, so equal counts mean that no level needed a
    // note. The name test keeps case: "A.Qbl" fails it, and the levels are written out under a new
    // name instead.
    const bool listed = std::strstr(name.c_str(), ".qbl") != nullptr ||
                        std::strstr(name.c_str(), ".QBL") != nullptr;
    return listed && name.size() <= kMaxFileName && nLevels == boards.size() &&
           nLevels <= kLevelsPerFile && GameBoards(bytes) == boards;
}

}  // namespace

std::vector<std::vector<std::string>> GameBoards(const std::string& bytes) {
    LevelText text = {};
    text.UseData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<std::vector<std::string>> boards;
    bool in = false;
    const char* start = nullptr;
    uint32_t length = 0;
    while (text.NextSpan(&start, &length)) {
        // A board is a run of row spans, so row, row, other, row gives boards of two rows and one.
        // Rows are copied into strings, which outlive the Release below.
        const bool row = IsLevelRowText(start, length) != 0;
        if (row && !in) boards.emplace_back();
        if (row) boards.back().emplace_back(start, length);
        in = row;
    }
    text.Release();
    return boards;
}

// Reads the source twice: once to count the levels, since the names and the number of files depend
// on it, and once to write them. A file the game already reads the same is copied byte for byte
// instead. On failure error is set, and added still lists what did get in place.
FolderImport ImportIntoFolder(const std::string& folder, const std::string& sourceName,
                              const std::string& bytes) {
    FolderImport result;
    std::vector<std::vector<std::string>> boards;
    // First the count, for the names; then the writing.
    {
        SourceReader reader(bytes.data(), bytes.size(), sourceName);
        SourceLevel level;
        while (reader.Next(&level)) {
            if (level.skip.empty() && level.notes.empty()) boards.push_back(level.rows);
            if (level.skip.empty())
                ++result.levels;
            else
                result.skipped.push_back(level);
        }
        result.problems = reader.Problems();
    }
    if (result.levels == 0) {
        result.error = "no level in it the game can play";
        return result;
    }
    // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0: the whole name.
    const std::string fileName = sourceName.substr(sourceName.find_last_of('/') + 1);
    if (result.skipped.empty() && KeepsAsItIs(fileName, bytes, boards, result.levels)) {
        // Its own name when that is free, else one made from it.
        std::string name = Taken(folder + "/" + fileName) ? std::string() : fileName;
        const std::string stem = fileName.substr(0, fileName.find('.'));
        const std::string extension = fileName.substr(stem.size());
        for (int n = 2; n < 100 && name.empty(); ++n) {
            std::string suffix = "_" + std::to_string(n);
            // At least one character of the stem must remain; stopping here also keeps the
            // subtraction below from wrapping. With "LEVELS01.qbl" taken and a limit of 12, n = 2
            // leaves 12 - 4 - 2 = 6 characters and tries "LEVELS_2.qbl".
            if (extension.size() + suffix.size() >= kMaxFileName) break;
            std::string candidate =
                stem.substr(0, kMaxFileName - extension.size() - suffix.size()) + suffix +
                extension;
            if (!Taken(folder + "/" + candidate)) name = candidate;
        }
        SafeFile file;
        std::string why;
        bool taken = false;
        if (name.empty()) {
            result.error = "no free name for it in the card's folder";
        } else if (!file.Create(folder, &why) || !file.Write(bytes) ||
                   !file.Commit(folder + "/" + name, false, &taken, &why)) {
            // A failed Write leaves why empty and skips Commit; the SafeFile's destructor then
            // removes the temporary file.
            result.error = why.empty() ? "cannot write in the card's folder" : why;
        } else {
            result.added.push_back({name, result.levels});
        }
        return result;
    }
    const size_t nFiles = FilesFor(result.levels);
    const std::string base = DefaultName(sourceName, nFiles);
    std::string name;
    for (int n = 1; n < 100 && name.empty(); ++n) {
        std::string candidate = Candidate(base, n, nFiles);
        // One candidate must be free for all its files; a single taken name moves the whole set on
        // to the next number.
        bool free = true;
        for (size_t i = 0; i < nFiles && free; ++i)
            free = !Taken(folder + "/" + OutputName(candidate, i, nFiles));
        if (free) name = candidate;
    }
    if (name.empty()) {
        result.error = "no free name for it in the card's folder";
        return result;
    }

    // Until its Commit each file has a temporary name, which its destructor removes, so an early
    // return leaves no half-written level file.
    std::vector<SafeFile> files(nFiles);
    SourceReader reader(bytes.data(), bytes.size(), sourceName);
    SourceLevel level;
    size_t written = 0;
    bool headerDone = false;
    std::string why;
    while (reader.Next(&level)) {
        if (!level.skip.empty()) continue;
        size_t index = written / kLevelsPerFile;
        SafeFile& file = files[index];
        if (written % kLevelsPerFile == 0) {
            if (!file.Create(folder, &why)) {
                result.error = why;
                return result;
            }
            headerDone = false;
        }
        if (!headerDone) file.Write(HeaderText(sourceName, reader.Header()));
        headerDone = true;
        // The result of Write is not looked at here: a failure sticks in the SafeFile and makes
        // its Commit fail.
        file.Write(LevelFileText(level));
        ++written;
    }
    // Nothing is put in place until all levels are written, so a Create that fails for a later
    // file leaves the folder without new level files.
    for (size_t i = 0; i < nFiles; ++i) {
        bool taken = false;
        std::string outName = OutputName(name, i, nFiles);
        if (!files[i].Commit(folder + "/" + outName, false, &taken, &why)) {
            // Files put in place before stay: each is whole.
            result.error = why;
            return result;
        }
        // The last file holds the rest: with three more levels than two full files, i = 2 leaves
        // 3.
        size_t inFile = std::min<size_t>(kLevelsPerFile, result.levels - i * kLevelsPerFile);
        result.added.push_back({outName, inFile});
    }
    return result;
}

std::vector<std::string> DescribeImport(const std::string& sourceName, const FolderImport& result) {
    std::vector<std::string> lines;
    std::string source = sourceName.substr(sourceName.find_last_of('/') + 1);
    if (!result.added.empty()) {
        std::string files;
        for (size_t i = 0; i < result.added.size(); ++i)
            files += (i > 0 ? ", " : "") + result.added[i].file;
        lines.push_back("added " + files + " (" + std::to_string(result.levels) +
                        (result.levels == 1 ? " level" : " levels") + " from " + source +
                        "): the level list shows " + (result.levels == 1 ? "it" : "them") +
                        " when it next starts");
    }
    // Can follow an "added" line, when a later file of the set failed.
    if (!result.error.empty()) lines.push_back("could not add " + source + ": " + result.error);
    if (!result.skipped.empty()) {
        const SourceLevel& first = result.skipped.front();
        lines.push_back("left out " + std::to_string(result.skipped.size()) + " of the levels of " +
                        source + " the game cannot play; the first, line " +
                        std::to_string(first.line) + ": " + first.skip);
    }
    for (const std::string& p : result.problems) lines.push_back(source + ": " + p);
    return lines;
}

}  // namespace levelimport

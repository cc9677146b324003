#include "frontend/card_paths.h"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace frontend {
namespace {

bool SameFolder(const fs::path& folder, const struct stat& system) {
    struct stat st;
    return stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == system.st_dev && st.st_ino == system.st_ino;
}

// Whether a file written at path lands in the folder: by the folder named
// in the path, and by the one a link at path leads to (the outputs are
// opened following links).
bool FileIn(const std::string& path, const struct stat& system) {
    const fs::path p(path);
    if (SameFolder(p.parent_path(), system)) return true;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(p, ec);
    return !ec && SameFolder(resolved.parent_path(), system);
}

}  // namespace

std::string OutputInCardSystem(const Options& options, const std::string& card) {
    struct stat system;
    const std::string folder = (fs::path(card) / "system").string();
    if (stat(folder.c_str(), &system) != 0 || !S_ISDIR(system.st_mode)) return std::string();
    const std::string why = ": it is in the card's system folder " + folder +
                            ", where the game keeps its own files; choose a place outside it";
    if (!options.frameLogPath.empty() && options.frameLogPath != "-" &&
        FileIn(options.frameLogPath, system))
        return "--frame-log " + options.frameLogPath + why;
    if (!options.recordPath.empty() && FileIn(options.recordPath, system))
        return "--record " + options.recordPath + why;
    for (const Snapshot& shot : options.snapshots)
        if (FileIn(shot.path, system))
            return "--snapshot " + std::to_string(shot.tick) + ":" + shot.path + why;
    if (!options.framesDir.empty() && SameFolder(options.framesDir, system))
        return "--frames " + options.framesDir + why;
    return std::string();
}

std::string CardPathProblem(const std::string& card) {
    // The longest path of a card file: a level file's name has at most 12
    // characters.
    const size_t longestFile = std::strlen("/system/") + 12;
    char resolved[PATH_MAX];
    if (realpath(card.c_str(), resolved) == nullptr) {
        if (errno != ENAMETOOLONG) return std::string();
    } else if (std::strlen(resolved) + longestFile < PATH_MAX) {
        return std::string();
    }
    return "--card " + card + ": its full path is longer than " +
           std::to_string(PATH_MAX - 1 - longestFile) +
           " bytes, which leaves no room for the paths of the card's files (at most " +
           std::to_string(PATH_MAX - 1) + " bytes); give a card folder with a shorter path";
}

}  // namespace frontend

#include "frontend/card.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace frontend {

namespace {

bool HoldsCard(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir / "system", ec);
}

fs::path ExecutableDir(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec && argv0 != nullptr) self = fs::absolute(argv0, ec);
    return ec ? fs::path() : self.parent_path();
}

}  // namespace

std::string DefaultCardDir() {
    // A relative XDG_DATA_HOME is invalid and is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const struct passwd* pw = getpwuid(getuid());
            home = pw != nullptr ? pw->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] == '\0') return std::string();
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "quibrox" / "card").string();
}

std::string FindBundledCard(const char* argv0) {
    const fs::path exeDir = ExecutableDir(argv0);
    std::vector<fs::path> candidates;
    if (!exeDir.empty()) {
        candidates.push_back(exeDir / "card");
        candidates.push_back(exeDir / ".." / "share" / "quibrox" / "card");
    }
#ifdef QBX_BUNDLED_CARD
    candidates.push_back(QBX_BUNDLED_CARD);
#endif
    for (const fs::path& c : candidates) {
        if (HoldsCard(c)) {
            std::error_code ec;
            const fs::path canonical = fs::canonical(c, ec);
            return (ec ? c : canonical).string();
        }
    }
    return std::string();
}

bool PrepareDefaultCard(const char* argv0, std::string* cardDir, std::string* error) {
    const std::string dir = DefaultCardDir();
    if (dir.empty()) {
        *error = "no home folder for the card; give one with --card DIR";
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        *cardDir = dir;
        return true;
    }
    if (fs::exists(dir, ec)) {
        *error = dir + " is not a folder; remove it or give a card with --card DIR";
        return false;
    }
    const std::string bundled = FindBundledCard(argv0);
    if (bundled.empty()) {
        *error = "cannot find the bundled card folder to copy to " + dir +
                 "; give a card with --card DIR";
        return false;
    }
    // Copied beside the target and renamed into place, so that an
    // interrupted first run does not leave half a card behind.
    const fs::path target(dir);
    const fs::path temp = target.parent_path() / (".card-" + std::to_string(getpid()));
    fs::create_directories(target.parent_path(), ec);
    fs::remove_all(temp, ec);
    ec.clear();
    fs::copy(bundled, temp, fs::copy_options::recursive, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        // Another run may have made it in the meantime.
        if (fs::is_directory(target, ignored)) {
            *cardDir = dir;
            return true;
        }
        *error = "cannot make the card " + dir + " from " + bundled + ": " + ec.message();
        return false;
    }
    *cardDir = dir;
    return true;
}

}  // namespace frontend

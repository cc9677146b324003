/*
 * Locates the player's card folder and creates it on first use. PrepareDefaultCard drives the
 * work: it takes the path from DefaultCardDir, and a folder already there only gets its missing
 * entries put back, while an absent one is made from the bundled card that FindBundledCard picks.
 * Failures to make the card come back as false with a message, but failures to restore single
 * entries only go to stderr and the card is still used.
 */
#include "frontend/card.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/Notice.h"

namespace fs = std::filesystem;

namespace frontend {

namespace {

// A "system" subfolder is the whole test; a path that cannot be examined counts as no card instead
// of throwing.
bool HoldsCard(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir / "system", ec);
}

// Without /proc, argv0 is made absolute against the current directory, with no PATH search. An
// empty path means neither way worked.
fs::path ExecutableDir(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec && argv0 != nullptr) self = fs::absolute(argv0, ec);
    return ec ? fs::path() : self.parent_path();
}

// Copies back every bundled file the player's card lacks (a bitmap deleted
// by hand), never replacing anything that is there, and says which.
void RestoreMissing(const std::string& bundled, const std::string& card) {
    if (bundled.empty()) return;
    std::error_code ec;
    // A folder is visited before its contents, so a missing one exists by the time its files are
    // copied. The first iteration error ends the walk quietly.
    for (fs::recursive_directory_iterator it(bundled, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), bundled, ec);
        if (ec) break;
        const fs::path target = fs::path(card) / relative;
        std::error_code status;
        // symlink_status does not follow links, so even a dangling link on the card counts as
        // present and stays.
        if (fs::exists(fs::symlink_status(target, status))) continue;
        std::error_code copied;
        if (it->is_directory(copied)) {
            fs::create_directory(target, copied);
        } else if (it->is_regular_file(copied)) {
            // copy_file without overwrite options fails if the name was
            // taken meanwhile.
            fs::copy_file(it->path(), target, fs::copy_options::none, copied);
        } else {
            continue;
        }
        if (copied)
            std::fprintf(stderr, "quibrox: cannot restore %s on the card: %s\n",
                         host::EscapeControls(target.string()).c_str(), copied.message().c_str());
        else
            std::fprintf(stderr, "quibrox: restored %s on the card from %s\n",
                         host::EscapeControls(target.string()).c_str(),
                         host::EscapeControls(it->path().string()).c_str());
    }
}

}  // namespace

// XDG_DATA_HOME=/data gives /data/quibrox/card; HOME=/home/u gives
// /home/u/.local/share/quibrox/card. Empty when no home is known.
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

// The first candidate holding a card wins, so one beside the executable takes precedence over the
// installed and built-in paths.
std::string FindBundledCard(const char* argv0) {
    const fs::path exeDir = ExecutableDir(argv0);
    std::vector<fs::path> candidates;
    if (!exeDir.empty()) {
        candidates.push_back(exeDir / "card");
        candidates.push_back(exeDir / QBX_INSTALLED_CARD);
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

// On true only *cardDir is written, on false only *error.
bool PrepareDefaultCard(const char* argv0, std::string* cardDir, std::string* error) {
    const std::string dir = DefaultCardDir();
    if (dir.empty()) {
        *error = "no home folder for the card; give one with --card DIR";
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        // With no bundled card found this does nothing, and the existing card is still accepted.
        RestoreMissing(FindBundledCard(argv0), dir);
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
    // The same parent keeps the rename within one directory, and the process id keeps simultaneous
    // first runs apart.
    const fs::path temp = target.parent_path() / (".card-" + std::to_string(getpid()));
    // Said with its own cause: the copy below would only find the folder
    // missing.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        *error = "cannot make the folder " + target.parent_path().string() +
                 " for the card: " + ec.message() + "; give a card with --card DIR";
        return false;
    }
    fs::remove_all(temp, ec);
    ec.clear();
    fs::copy(bundled, temp, fs::copy_options::recursive, ec);
    // Renaming onto a non-empty folder fails, so a card finished first by another run is not
    // overwritten; the branch below then adopts it.
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        // A separate code keeps the original cause in ec for the message.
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

/*
 * Tells the player why a --card folder without a system folder is of no use. CardWithoutSystem
 * returns early when system is there; otherwise HoldsCardFiles looks through the folder's own
 * entries, and a single card file name among them turns the message into advice to give the parent
 * folder.
 */
#include "frontend/card_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace frontend {

namespace {

std::string Lower(std::string text) {
    // tolower is undefined for negative char values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A name the game looks for in its system folder. Card file systems do not
// keep case, so neither does the comparison.
bool IsCardFileName(const std::string& name) {
    const std::string lower = Lower(name);
    return lower == "qbxcel16.bmp" || lower == "qbxfont8.bmp" || lower == "qbxlevel.dat" ||
           (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".qbl") == 0);
}

bool HoldsCardFiles(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status;
        if (it->symlink_status(status).type() == fs::file_type::regular &&
            IsCardFileName(it->path().filename().string()))
            return true;
    }
    return false;
}

}  // namespace

std::string CardWithoutSystem(const std::string& dir) {
    std::error_code ec;
    if (fs::is_directory(fs::path(dir) / "system", ec)) return std::string();
    const std::string start = "--card " + dir + ": no system folder there";
    if (!HoldsCardFiles(dir)) return start + ", so no levels and no pictures";
    fs::path path = fs::path(dir).lexically_normal();
    // "card/system/" keeps its slash when normalized, so its filename is empty and parent_path
    // would give "card/system"; this step drops the slash first. A plain "system" has an empty
    // parent, shown as ".".
    if (path.filename().empty()) path = path.parent_path();  // a trailing '/'
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    return start + "; these are the card's own files: give the folder above, --card " +
           parent.string();
}

}  // namespace frontend

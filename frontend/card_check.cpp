/*
 * Turns each listing of the card's system folder into notices for the player, posted or resolved.
 * StartCardCheck keeps the bundled folder for the messages and sets a hook that passes the listed
 * names to CheckCard. CheckCard gets a text from BitmapProblem for each bitmap and from SkipReason
 * for each name, where an empty text means no problem. What was seen of the bitmaps and which skip
 * notices were posted stays in file-level variables between checks, with no locking.
 */
#include "frontend/card_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "game/LevelText.h"
#include "game/Quibrox.h"
#include "graphics/Bmp.h"
#include "graphics/Window.h"
#include "host/HostApi.h"
#include "host/Notice.h"
#include "shell/CameraServices.h"

namespace frontend {
namespace {

std::string bundledCard;

struct Bitmap {
    const char* cameraPath;
    const char* name;
    const char* without;  // what the player will not see
};

const Bitmap kBitmaps[] = {
    {QBX_FONT_PATH, "qbxfont8.bmp", "the level list and the messages will show no text"},
    {QBX_CELLS_PATH, "qbxcel16.bmp",
     "levels will show no walls, boxes or keeper, in the preview and in play"},
};

// What a bitmap was like when it was last loaded, so that an unchanged file
// is not decoded again at every return to the list.
struct Seen {
    // The other fields count only while this is true. Each early return for a file that cannot be
    // mapped, found or opened clears it, so the next check decodes the file even if it comes back
    // unchanged.
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
    bool loaded = false;
};
Seen seen[sizeof kBitmaps / sizeof kBitmaps[0]];

std::string Mend(const char* name) {
    const std::string from =
        bundledCard.empty() ? std::string("the game's bundled card") : bundledCard + "/system";
    return std::string("copy ") + name + " from " + from + " onto the card";
}

// Loads the bitmap with the game's own loader; an empty text when it loads.
std::string BitmapProblem(const Bitmap& b, Seen* s) {
    std::string hostPath;
    if (!host::MapCameraPath(b.cameraPath, &hostPath)) {
        s->valid = false;
        return std::string(b.name) +
               " on the card leads out of the card and is not read: " + b.without + "; " +
               Mend(b.name);
    }
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) {
        s->valid = false;
        // Only a missing file gets the advice to copy here; other stat errors give the system's
        // reason.
        if (errno == ENOENT) return hostPath + " is missing: " + b.without + "; " + Mend(b.name);
        return hostPath + " cannot be read (" + std::strerror(errno) + "): " + b.without;
    }
    // Device and inode tell a replaced file with equal size and time; the nanoseconds tell a
    // rewrite within the same second.
    const bool same = s->valid && s->device == st.st_dev && s->inode == st.st_ino &&
                      s->size == st.st_size && s->modified.tv_sec == st.st_mtim.tv_sec &&
                      s->modified.tv_nsec == st.st_mtim.tv_nsec;
    if (!same) {
        errno = 0;
        Window window;
        Palette palette(0);
        // Opened once by itself because LoadBMP's result alone would not tell a file that cannot
        // be opened from one with bad contents.
        CamFile* probe = camFopen(b.cameraPath, "rb");
        const int why = errno;
        if (probe == nullptr) {
            s->valid = false;
            if (!S_ISREG(st.st_mode))
                return hostPath + " is not a file: " + b.without + "; " + Mend(b.name);
            return hostPath + " cannot be read (" + std::strerror(why) + "): " + b.without;
        }
        camFclose(probe);
        s->loaded = LoadBMP(b.cameraPath, &window, &palette, 1) != 0;
        // A refusal is remembered like a success, so the message is repeated without decoding
        // again. The values come from the stat before the load: a file changed in between differs
        // at the next check and is decoded anew.
        s->valid = true;
        s->device = st.st_dev;
        s->inode = st.st_ino;
        s->size = st.st_size;
        s->modified = st.st_mtim;
    }
    if (s->loaded) return std::string();
    return hostPath + " is refused: not a bitmap the game can read; " + b.without + "; " +
           Mend(b.name);
}

bool HasPart(const std::string& name, const char* part) {
    return name.find(part) != std::string::npos;
}

// Why the list skips the level file called name, or an empty text.
std::string SkipReason(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The part may stand anywhere: "a.qbl.bak" counts as a level file. "a.Qbl" matches only in
    // lower case and gets a reason, while "a.txt" is no level file and gets none.
    const bool named = HasPart(name, ".qbl") || HasPart(name, ".QBL");
    if (!named) {
        if (HasPart(lower, ".qbl")) return "only names with \".qbl\" or \".QBL\" are level files";
        return std::string();
    }
    const std::string cameraPath = std::string(QBX_SYSTEM_FOLDER) + name;
    std::string hostPath;
    if (!host::MapCameraPath(cameraPath.c_str(), &hostPath))
        return "it is a link that leads out of the card";
    if (name.size() > sizeof(LevelSetDescription::fileName) - 1)
        return "its name is longer than 12 characters";
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "it is not a file";
    if (stat(hostPath.c_str(), &st) == 0 && st.st_size > kMaxLevelFileSize)
        return "it is larger than 16 MiB, the most a level file may hold";
    return std::string();
}

// Level-file notices that held at the last check, to resolve those mended.
std::vector<std::string> skipKeys;

}  // namespace

void StartCardCheck(const std::string& dir) {
    bundledCard = dir;
    host::SetFolderListedHook([](const char* cameraPath, const std::vector<std::string>& names) {
        std::string listed;
        std::string system;
        if (host::MapCameraPath(cameraPath, &listed) &&
            host::MapCameraPath(QBX_SYSTEM_FOLDER, &system) && listed == system)
            CheckCard(names);
    });
}

void CheckCard(const std::vector<std::string>& names) {
    for (size_t i = 0; i < sizeof kBitmaps / sizeof kBitmaps[0]; ++i) {
        const std::string key = std::string("bitmap:") + kBitmaps[i].name;
        const std::string problem = BitmapProblem(kBitmaps[i], &seen[i]);
        if (problem.empty())
            host::ResolveNotice(key);
        else
            host::Notify(key, problem);
    }
    std::vector<std::string> keys;
    for (const std::string& name : names) {
        if (name == "." || name == "..") continue;
        const std::string reason = SkipReason(name);
        if (reason.empty()) continue;
        const std::string key = "skip:" + name;
        keys.push_back(key);
        host::Notify(key, "the level list skips " + name + ": " + reason);
    }
    // Say the last check left skip:a.Qbl and skip:b.Qbl and this one found only skip:b.Qbl: the
    // notice for a.Qbl is resolved, whether the file was renamed or deleted. The swap must follow
    // the loop, which needs the old keys.
    for (const std::string& old : skipKeys) {
        bool still = false;
        for (const std::string& k : keys) still = still || k == old;
        if (!still) host::ResolveNotice(old);
    }
    skipKeys.swap(keys);
}

}  // namespace frontend

/*
 * Sets or clears a host hook that runs Quibrox::TakeInCardArchive when the folder about to be
 * listed is the system folder.
 */
#include "frontend/card_take_in.h"

#include <cstring>

#include "game/Quibrox.h"
#include "host/HostApi.h"

namespace frontend {

void TakeInCardBeforeListing(bool on) {
    if (!on) {
        host::SetFolderToListHook(nullptr);
        return;
    }
    host::SetFolderToListHook([](const char* cameraPath) {
        if (std::strcmp(cameraPath, QBX_SYSTEM_FOLDER) == 0) Quibrox::TakeInCardArchive();
    });
}

}  // namespace frontend

// Level files the page is given (picked or dropped): imported into the
// card's system folder by the same code as the window's and quibrox-levels
// --import, under a free name, never over a file there.
#include <emscripten/emscripten.h>

#include <string>

#include "frontend/level_import/level_import.h"

namespace {

std::string said;
int added = 0;

}  // namespace

extern "C" {

// Imports the page's file at path (outside the card), named sourceName
// where the player had it, into cardDir/system. Returns what to tell the
// player, a line each; qbxWebImportAdded() tells how many files it added.
EMSCRIPTEN_KEEPALIVE const char* qbxWebImport(const char* cardDir, const char* path,
                                              const char* sourceName) {
    std::string bytes;
    levelimport::FolderImport result;
    if (!levelimport::ReadSource(path, &bytes, &result.error))
        result.added.clear();
    else
        result = levelimport::ImportIntoFolder(std::string(cardDir) + "/system", sourceName, bytes);
    added = static_cast<int>(result.added.size());
    said.clear();
    for (const std::string& line : levelimport::DescribeImport(sourceName, result))
        said += line + "\n";
    return said.c_str();
}

EMSCRIPTEN_KEEPALIVE int qbxWebImportAdded() { return added; }

}  // extern "C"

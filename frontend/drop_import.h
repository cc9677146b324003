// A level file dropped onto the window: imported into the card's system
// folder by the import library (never over a file there), with notices that
// say what was added and that the list shows it when it next starts.
#ifndef QBX_FRONTEND_DROP_IMPORT_H
#define QBX_FRONTEND_DROP_IMPORT_H

#include <string>

namespace frontend {

// Imports the file at path into cardDir's "system" folder and posts what
// came of it as notices. Returns true when a level file was added.
bool ImportDroppedFile(const std::string& path, const std::string& cardDir);

// Called at every tick with whether the level list is the screen: the
// notices of an import go once the list has started again (it then shows
// the new levels).
void WatchDropImports(bool listShown);

}  // namespace frontend

#endif

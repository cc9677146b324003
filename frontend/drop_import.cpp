#include "frontend/drop_import.h"

#include <string>
#include <vector>

#include "host/Notice.h"
#include "frontend/level_import/level_import.h"

namespace frontend {
namespace {

// The notices of imports not yet shown by a new start of the list, and
// whether the list has been gone since (a drop while the list shows is
// listed only when the list starts again).
std::vector<std::string> pendingKeys;
bool listGone = false;
int nDrops = 0;

}  // namespace

bool ImportDroppedFile(const std::string& path, const std::string& cardDir) {
    const std::string key = "import:" + std::to_string(++nDrops);
    std::string bytes;
    std::string why;
    levelimport::FolderImport result;
    if (!levelimport::ReadSource(path, &bytes, &why))
        result.error = why;
    else
        result = levelimport::ImportIntoFolder(cardDir + "/system", path, bytes);
    const std::vector<std::string> lines = levelimport::DescribeImport(path, result);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string lineKey = key + ":" + std::to_string(i);
        host::Notify(lineKey, lines[i]);
        pendingKeys.push_back(lineKey);
    }
    listGone = false;
    return !result.added.empty();
}

void WatchDropImports(bool listShown) {
    if (pendingKeys.empty()) return;
    if (!listShown) {
        listGone = true;
        return;
    }
    if (!listGone) return;
    for (const std::string& key : pendingKeys) host::ResolveNotice(key);
    pendingKeys.clear();
}

}  // namespace frontend

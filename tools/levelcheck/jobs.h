// Checks a list of level files with the searches on N threads. The game's
// code (the checks, the list, the replays) runs only on the calling thread;
// the searches, which touch nothing of the game, run on the others. What
// comes out is what one thread would give, in its order, level by level.
#ifndef QBX_TOOLS_LEVELCHECK_JOBS_H
#define QBX_TOOLS_LEVELCHECK_JOBS_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/levelcheck/levelcheck.h"

namespace levelcheck {

// Receives the reports in order. Each returns false when what it writes
// could not be written; the run then stops at once.
struct OrderedSink {
    std::function<bool(const FileReport&)> file;  // a file's own lines, before its levels
    std::function<bool(const LevelReport&)> level;
    std::function<bool()> endFile;
};

struct FilesOutcome {
    bool stopped = false;  // stop was set (or a sink failed) before the end
    size_t abandoned = 0;  // levels left out because their search had not ended
};

// Checks files in order with options (an archive may be null), jobs
// searches at a time (at least 1; with options.solve only). *stop is the
// run's stop word: a signal number set from outside stops the run after the
// level in hand, and the finished levels still go out in order (a file not
// yet begun is left out, one begun is ended); the run sets it to -1 when a
// sink fails, and then nothing more goes out.
FilesOutcome CheckFiles(const std::vector<std::string>& files, const Archive* archive,
                        const CheckOptions& options, int jobs, std::atomic<int>* stop,
                        const OrderedSink& sink);

}  // namespace levelcheck

#endif

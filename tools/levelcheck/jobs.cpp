// The searches on threads of their own, the rest in order on the caller's.
#include "tools/levelcheck/jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace levelcheck {
namespace {

struct Job {
    Board board;
    SolveOptions options;
    SolveResult result;
    bool done = false;  // under the pool's lock
};

// Threads that run searches. A thread still searching when the pool goes
// (the run was stopped) is let go: it owns its board and its share of the
// pool's state, and ends with its search, or with the process.
class SearchPool {
public:
    explicit SearchPool(int threads) : state_(std::make_shared<State>()) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back(Work, state_);
    }
    ~SearchPool() {
        bool idle;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->quit = true;
            state_->queue.clear();
            idle = state_->running == 0;
        }
        state_->work.notify_all();
        for (std::thread& thread : threads_) {
            if (idle)
                thread.join();
            else
                thread.detach();
        }
    }
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    void Submit(std::shared_ptr<Job> job) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->queue.push_back(std::move(job));
        }
        state_->work.notify_one();
    }

    // True once job is done; waits for it at most wait.
    bool Done(const Job& job, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->done.wait_for(lock, wait, [&] { return job.done; });
        return job.done;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable work;
        std::condition_variable done;
        std::deque<std::shared_ptr<Job>> queue;
        int running = 0;
        bool quit = false;
    };

    static void Work(std::shared_ptr<State> state) {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            state->work.wait(lock, [&] { return state->quit || !state->queue.empty(); });
            if (state->quit) return;
            std::shared_ptr<Job> job = std::move(state->queue.front());
            state->queue.pop_front();
            ++state->running;
            lock.unlock();
            SolveResult result = Solve(job->board, job->options);
            job->board = Board();
            lock.lock();
            job->result = std::move(result);
            job->done = true;
            --state->running;
            state->done.notify_all();
        }
    }

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

// How often a wait for a search looks at the stop word.
const std::chrono::milliseconds kStopPoll(20);

class OrderedRun {
public:
    OrderedRun(const CheckOptions& options, int jobs, std::atomic<int>* stop,
               const OrderedSink& sink)
        : jobs_(std::max(jobs, 1)), stop_(stop), sink_(sink), options_(options.search) {
        if (options.solve) pool_ = std::make_unique<SearchPool>(jobs_);
    }

    bool Stopped() const { return stop_->load() != 0; }

    void File(const FileReport& report) {
        // Stopped while the file was counted: its count would be wrong.
        if (Stopped()) return;
        Item item;
        item.kind = Item::kFile;
        item.file = report;
        items_.push_back(std::move(item));
        open_ = true;
        Pump(false);
    }

    void Level(const LevelReport& report) {
        const bool search = report.deferred != nullptr && pool_ != nullptr;
        if (Stopped()) {
            // The level in hand when the stop came: kept when it is checked,
            // left out when its search has not begun.
            if (search) ++notBegun_;
            if (search || stop_->load() < 0) return;
        } else if (items_.empty() && !search) {
            // Nothing to wait for: straight out, without a copy.
            if (!sink_.level(report)) stop_->store(-1);
            return;
        }
        Item item;
        item.kind = Item::kLevel;
        item.level = report;
        if (search) {
            item.job = std::make_shared<Job>();
            item.job->board = std::move(item.level.deferred->board);
            item.job->options = options_;
            pool_->Submit(item.job);
            ++searches_;
        }
        items_.push_back(std::move(item));
        Pump(false);
    }

    void EndFile() {
        if (!open_) return;
        Item item;
        item.kind = Item::kEnd;
        items_.push_back(std::move(item));
        open_ = false;
        Pump(false);
    }

    // Everything out: all of it, or after a stop what had finished.
    FilesOutcome Finish() {
        Pump(true);
        FilesOutcome outcome;
        outcome.stopped = Stopped();
        outcome.abandoned = notBegun_;
        if (outcome.stopped && stop_->load() > 0) {
            EndFile();
            for (Item& item : items_) {
                if (item.job != nullptr && !pool_->Done(*item.job, std::chrono::milliseconds(0))) {
                    ++outcome.abandoned;
                    continue;
                }
                if (!Emit(&item)) break;
            }
        }
        items_.clear();
        return outcome;
    }

private:
    struct Item {
        enum Kind { kFile, kLevel, kEnd } kind = kLevel;
        FileReport file;
        LevelReport level;
        std::shared_ptr<Job> job;
    };

    bool Emit(Item* item) {
        bool written = true;
        switch (item->kind) {
        case Item::kFile: written = sink_.file(item->file); break;
        case Item::kLevel:
            if (item->job != nullptr) {
                FinishSearch(item->job->result, &item->level);
                --searches_;
            }
            written = sink_.level(item->level);
            break;
        case Item::kEnd: written = sink_.endFile(); break;
        }
        if (!written) stop_->store(-1);
        return written;
    }

    // Writes what is ready at the front. A level whose search runs is
    // waited for when block is set or when enough work is in hand: a few
    // searches per thread, and a bounded run of levels behind them.
    void Pump(bool block) {
        while (!items_.empty() && !Stopped()) {
            Item& front = items_.front();
            if (front.job != nullptr && !pool_->Done(*front.job, std::chrono::milliseconds(0))) {
                bool full = searches_ >= 2 * static_cast<size_t>(jobs_) ||
                            items_.size() >= kMaxItems + 4 * static_cast<size_t>(jobs_);
                if (!block && !full) return;
                pool_->Done(*front.job, kStopPoll);
                continue;
            }
            if (!Emit(&front)) return;
            items_.pop_front();
        }
    }

    static constexpr size_t kMaxItems = 256;
    const int jobs_;
    std::atomic<int>* stop_;
    const OrderedSink& sink_;
    const SolveOptions options_;
    std::unique_ptr<SearchPool> pool_;
    std::deque<Item> items_;
    size_t searches_ = 0;  // levels in items_ with a search
    size_t notBegun_ = 0;  // searches not begun because of a stop
    bool open_ = false;    // a file begun and not yet ended
};

}  // namespace

FilesOutcome CheckFiles(const std::vector<std::string>& files, const Archive* archive,
                        const CheckOptions& options, int jobs, std::atomic<int>* stop,
                        const OrderedSink& sink) {
    OrderedRun run(options, jobs, stop, sink);
    CheckOptions deferred = options;
    deferred.deferSearch = options.solve;
    deferred.stop = stop;
    ReportSink each;
    each.file = [&run](const FileReport& report) { run.File(report); };
    each.level = [&run](const LevelReport& level) { run.Level(level); };
    for (const std::string& file : files) {
        if (run.Stopped()) break;
        CheckFile(file, archive, deferred, &each);
        run.EndFile();
    }
    return run.Finish();
}

}  // namespace levelcheck

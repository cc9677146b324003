// quibrox-levels FILE...: checks level files the way the game reads them.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tools/levelcheck/cli.h"
#include "tools/levelimport/cli.h"

namespace {

// The run's stop word, and the signal that set it, for the exit.
std::atomic<int> stopWord{0};
volatile std::sig_atomic_t caught = 0;

// The first SIGINT or SIGTERM stops the run after the level in hand; a
// second one ends the program at once.
extern "C" void OnStopSignal(int signal) {
    if (caught != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    caught = signal;
    int running = 0;
    stopWord.compare_exchange_strong(running, signal);
}

void CatchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The report goes out level by level, unbuffered, every write checked.
levelcheck::CliIo ProgramIo() {
    levelcheck::CliIo io;
    io.out = [](const std::string& text) { return levelcheck::WriteAll(STDOUT_FILENO, text); };
    io.err = [](const std::string& text) { return levelcheck::WriteAll(STDERR_FILENO, text); };
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        levelcheck::StreamFile stream;
        if (levelcheck::StreamIdentity(fd, &stream)) io.streams.push_back(stream);
    }
    io.stop = &stopWord;
    return io;
}

}  // namespace

int main(int argc, char** argv) {
    // --version anywhere among the options, as --help.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return levelcheck::WriteAll(STDOUT_FILENO, "quibrox-levels " QBX_VERSION "\n") &&
                           close(STDOUT_FILENO) == 0
                       ? 0
                       : 1;
    }
    // The import is a program of its own, with its own outputs.
    if (levelimport::IsImportCommand(argc, argv)) return levelimport::ImportMain(argc, argv);
    CatchStopSignals();
    int status = levelcheck::RunCli(argc, argv, ProgramIo());
    // A file system may report a failed write only at the close.
    if (close(STDOUT_FILENO) != 0) {
        levelcheck::WriteAll(
            STDERR_FILENO,
            std::string("quibrox-levels: cannot write the report: ") + std::strerror(errno) + "\n");
        status = 1;
    }
    if (caught != 0) {
        // The usual status for the signal, now that every finished level is out.
        std::signal(caught, SIG_DFL);
        std::raise(caught);
    }
    return status;
}

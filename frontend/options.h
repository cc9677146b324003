// The command line of the quibrox program.
#ifndef QBX_FRONTEND_OPTIONS_H
#define QBX_FRONTEND_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace frontend {

struct Snapshot {
    uint32_t tick;
    std::string path;
};

struct Options {
    std::string cardDir;  // empty: the per-user card
    bool headless = false;
    std::string keysPath;             // empty: none; "-": standard input
    std::vector<Snapshot> snapshots;  // sorted by tick, command-line order within a tick
    std::string frameLogPath;         // "-": standard output
    std::string framesDir;
    std::string recordPath;
    uint32_t maxTicks = 0;  // 0: no limit
    std::string camera = "dc290";
    double tickRate = 100;
    int scale = 0;  // 0: the largest that fits the screen, at most 3
    bool noButtons = false;
    bool fullscreen = false;
    bool verbose = false;
};

enum ParseResult { kParseRun, kParseHelp, kParseVersion, kParseError };

// kParseError leaves a one-line message (without program name) in *error.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error);

void PrintUsage(FILE* out);

// "quibrox VERSION", the first line of --version.
void PrintVersion(FILE* out);

// The line after a wrong argument's message, in place of the whole usage.
extern const char kSeeHelp[];

}  // namespace frontend

#endif

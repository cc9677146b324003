// The quibrox program: the camera game on a PC, in a window or headless.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "frontend/card.h"
#include "frontend/card_check.h"
#include "frontend/card_folder.h"
#include "frontend/card_paths.h"
#include "frontend/options.h"
#include "frontend/session.h"
#include "frontend/stop_signals.h"
#include "frontend/window.h"
#include "host/HostApi.h"
#include "host/Notice.h"
#include "shell/Main.h"

namespace {

int BadArguments(const std::string& what) {
    std::fprintf(stderr, "quibrox: %s\n%s\n", host::EscapeControls(what).c_str(),
                 frontend::kSeeHelp);
    return host::kStatusBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
    frontend::Options options;
    std::string error;
    switch (frontend::ParseOptions(argc, argv, &options, &error)) {
    case frontend::kParseHelp: frontend::PrintUsage(stdout); return 0;
    case frontend::kParseVersion: frontend::PrintVersion(stdout); return 0;
    case frontend::kParseError: return BadArguments(error);
    case frontend::kParseRun: break;
    }
    if (!options.headless && !frontend::WindowAvailable())
        return BadArguments("this build has no window; use --headless");

    std::string card = options.cardDir;
    if (card.empty()) {
        if (!frontend::PrepareDefaultCard(argc > 0 ? argv[0] : nullptr, &card, &error)) {
            std::fprintf(stderr, "quibrox: %s\n", host::EscapeControls(error).c_str());
            return host::kStatusHostFailure;
        }
    } else {
        // A folder that is not there is a file that fails, not a wrong
        // argument: no usage.
        struct stat st;
        if (stat(card.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "quibrox: --card %s: not a folder\n",
                         host::EscapeControls(card).c_str());
            return host::kStatusHostFailure;
        }
        if (const std::string problem = frontend::CardPathProblem(card); !problem.empty()) {
            std::fprintf(stderr, "quibrox: %s\n", host::EscapeControls(problem).c_str());
            return host::kStatusHostFailure;
        }
    }
    if (const std::string clash = frontend::OutputInCardSystem(options, card); !clash.empty())
        return BadArguments(clash);
    // The run goes on, so that the window can show why it stays black.
    const char kNoSystem[] = "card-without-system";
    if (const std::string why = frontend::CardWithoutSystem(card); !why.empty())
        host::Notify(kNoSystem, why);
    host::SetCardDir(card);
    frontend::StartCardCheck(frontend::FindBundledCard(argc > 0 ? argv[0] : nullptr));

    frontend::CatchStopSignals();
    frontend::Session session(options);
    if (const int status = session.Open(&error); status != 0) {
        // A bad key script is reported by its line; usage would only bury it.
        if (!error.empty())
            std::fprintf(stderr, "quibrox: %s\n", host::EscapeControls(error).c_str());
        return status;
    }
    if (options.headless && options.maxTicks == 0 && !session.ScriptPressesPower())
        std::fprintf(stderr,
                     "quibrox: this headless run has no --max-ticks and no power press in a key "
                     "script, so it never ends by itself; stop it with Ctrl+C\n");
    const int status = options.headless ? host::Run(entry, session.Config(0))
                                        : frontend::RunWindow(options, &session, entry);
    int finished = session.Finish(status);
    // A card that is still no card fails the run like a folder that fails.
    if (!options.cardDir.empty() && finished == 0 && !frontend::CardWithoutSystem(card).empty())
        finished = host::kStatusHostFailure;
    // Stopped by a signal: ended by it once the outputs are whole.
    frontend::EndBySignal();
    return finished;
}

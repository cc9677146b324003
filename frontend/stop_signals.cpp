#include "frontend/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace frontend {
namespace {

volatile sig_atomic_t caught = 0;

void OnStopSignal(int signal) { caught = signal; }

}  // namespace

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The default comes back at once: a program stuck past a tick can still
    // be stopped by a second signal.
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGINT, SIGTERM}) {
        // A signal ignored from the start (a run in the background of a
        // script, nohup) stays ignored, as in any program.
        struct sigaction before = {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

int StopSignal() { return caught; }

int StopStatus(int signal) { return 128 + signal; }

void EndBySignal() {
    const int signal = caught;
    if (signal == 0) return;
    std::fflush(nullptr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(StopStatus(signal));
}

}  // namespace frontend

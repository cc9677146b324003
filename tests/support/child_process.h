// Children of a test: a program run with its own environment, standard
// input, captured output and a deadline (Child, Run), and a part of the
// test itself run in a forked copy of this process (InChild,
// VerdictInChild), for state that lives once per process, such as the
// game's globals.
#ifndef QBX_TESTS_SUPPORT_CHILD_PROCESS_H
#define QBX_TESTS_SUPPORT_CHILD_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_card.h"

extern char** environ;

namespace support {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Variables to set (a value) or to remove (nullopt) for the child.
using Environment = std::map<std::string, std::optional<std::string>>;

class Child {
public:
    Child() = default;
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Output goes to the two files; input comes from inputPath (empty:
    // /dev/null); workDir (empty: this process's) is the child's current
    // folder. False when the program cannot be started.
    bool Start(const std::vector<std::string>& argv, const Environment& env,
               const std::string& inputPath, const std::string& outPath, const std::string& errPath,
               const std::string& workDir = "") {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (env.count(name) == 0) envStrings.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value) envStrings.push_back(name + "=" + *value);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string input = inputPath.empty() ? std::string("/dev/null") : inputPath;

        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            const int in = open(input.c_str(), O_RDONLY);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        return true;
    }

    // The exit status (or 128 + signal) once the child ended within the
    // given time; nullopt when it still runs.
    std::optional<int> Wait(double seconds) {
        if (pid_ <= 0) return status_;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int raw = 0;
            const pid_t got = waitpid(pid_, &raw, WNOHANG);
            if (got == pid_) {
                pid_ = 0;
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = 0;
    }

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

struct Result {
    int status = -1;  // -1: did not end in time (then killed)
    std::string out;
    std::string err;
};

// Runs argv to its end (at most timeoutSeconds) with input on standard input.
inline Result Run(const std::vector<std::string>& argv, const Environment& env = {},
                  const std::string& input = "", double timeoutSeconds = 120) {
    TempDir io;
    Result result;
    const std::string in = io.Path("stdin");
    WriteText(in, input);
    Child child;
    if (!child.Start(argv, env, in, io.Path("stdout"), io.Path("stderr"))) return result;
    const std::optional<int> status = child.Wait(timeoutSeconds);
    if (!status) child.Kill();
    result.status = status.value_or(-1);
    result.out = ReadText(io.Path("stdout"));
    result.err = ReadText(io.Path("stderr"));
    return result;
}

// Runs body in a forked child and waits for it: the child's exit status
// (body's result), 128 + the signal that ended it, or -1 when no child
// could be made. usage, when given, gets the child's resource use (its
// peak memory, say).
inline int InChild(const std::function<int()>& body, struct rusage* usage = nullptr) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    int raw = 0;
    struct rusage ignored = {};
    if (wait4(pid, &raw, 0, usage != nullptr ? usage : &ignored) != pid) return -1;
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Runs body in a forked child; the text it returns comes back ("" when all
// went as expected, by the callers' custom). A child that dies says so.
inline std::string VerdictInChild(const std::function<std::string()>& body) {
    TempDir io("qbxchild");
    const std::string verdictFile = io.Path("verdict");
    const int status = InChild([&] {
        WriteText(verdictFile, body());
        return 0;
    });
    if (status < 0) return "fork failed";
    if (status != 0) return "the child process died";
    return ReadText(verdictFile);
}

}  // namespace support

#endif

// quibrox-levels FILE...: checks level files the way the game reads them.
// quibrox-levels --import ...: brings files of the common form into it.
#include <cstdio>
#include <string>

#include "tools/levelcheck/levelcheck.h"
#include "tools/levelimport/cli.h"

int main(int argc, char** argv) {
    std::string err;
    // The report goes out as it is made: a file of millions of levels is
    // never held whole.
    auto emit = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    int status = levelimport::IsImportCommand(argc, argv)
                     ? levelimport::RunImportCli(argc, argv, emit, &err)
                     : levelcheck::RunCli(argc, argv, emit, &err);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}

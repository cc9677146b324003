// quibrox-levels FILE...: checks level files the way the game reads them.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/levelcheck/levelcheck.h"
#include "tools/levelimport/cli.h"

int main(int argc, char** argv) {
    // --version anywhere among the options, as --help.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("quibrox-levels " QBX_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    if (levelimport::IsImportCommand(argc, argv)) return levelimport::ImportMain(argc, argv);
    std::string err;
    // The report goes out as it is made: a file of millions of levels is
    // never held whole.
    int status = levelcheck::RunCli(
        argc, argv,
        [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }, &err);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}

// quibrox-levels FILE...: checks level files the way the game reads them.
#include <cstdio>
#include <string>

#include "tools/levelcheck/levelcheck.h"

int main(int argc, char** argv) {
    std::string out;
    std::string err;
    int status = levelcheck::RunCli(argc, argv, &out, &err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}

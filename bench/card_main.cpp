// qbx_bench_card DIR [--paletted]: makes the benchmark card in DIR (which
// must exist), for bench/callgrind.
#include <cstdio>
#include <cstring>

#include "bench/fixtures.h"

int main(int argc, char** argv) {
    const bool paletted = argc == 3 && std::strcmp(argv[2], "--paletted") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !paletted)) {
        std::fprintf(stderr, "usage: qbx_bench_card DIR [--paletted]\n");
        return 2;
    }
    if (!bench::MakeCard(argv[1], paletted)) {
        std::fprintf(stderr, "qbx_bench_card: cannot make the card in %s\n", argv[1]);
        return 1;
    }
    return 0;
}

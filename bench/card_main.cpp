// qbx_bench_card DIR [--paletted|--solved]: makes the benchmark card in DIR
// (which must exist), for bench/callgrind; --solved holds the level that one
// push right solves.
#include <cstdio>
#include <cstring>

#include "bench/fixtures.h"

int main(int argc, char** argv) {
    const bool paletted = argc == 3 && std::strcmp(argv[2], "--paletted") == 0;
    const bool solved = argc == 3 && std::strcmp(argv[2], "--solved") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !paletted && !solved)) {
        std::fprintf(stderr, "usage: qbx_bench_card DIR [--paletted|--solved]\n");
        return 2;
    }
    const bool made = solved ? bench::MakeSolvedCard(argv[1]) : bench::MakeCard(argv[1], paletted);
    if (!made) {
        std::fprintf(stderr, "qbx_bench_card: cannot make the card in %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// Results of the current run, by benchmark name, for the goal summary.
#ifndef QBX_BENCH_RESULTS_H
#define QBX_BENCH_RESULTS_H

#include <string>

namespace bench {

// Wall time of one iteration in nanoseconds in the fastest repetition that
// ran; negative when the benchmark did not run (filtered out, or it failed).
double Nanoseconds(const std::string& name);

// Median of a user counter over the repetitions, as reported (rates already
// per second); negative when absent.
double Counter(const std::string& name, const std::string& counter);

// Set-up shared by the benchmarks: the card folders, made once per run.
// Each is empty when it could not be made; the benchmarks that need it
// then fail with a message.
struct Cards {
    std::string ycc;       // 24-bit cell sheet, the 40 x 30 level and open255.qbl
    std::string paletted;  // the same with an 8-bit cell sheet
};
const Cards& BenchCards();

}  // namespace bench

#endif

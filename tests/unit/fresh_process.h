// Runs a check in a fresh copy of the test program, for state that is set
// once per process and cannot be undone (the display is set up only once).
// The copy's exit code says whether its expectations held, and its failures
// are printed where the parent shows them.
#ifndef QBX_TESTS_UNIT_FRESH_PROCESS_H
#define QBX_TESTS_UNIT_FRESH_PROCESS_H

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

inline int ReportFailures(const ::testing::TestPartResultArray& results) {
    int failed = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        ++failed;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                     r.summary());
    }
    std::fflush(nullptr);
    return failed;
}

#define IN_FRESH_PROCESS(body)                                                              \
    do {                                                                                    \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                     \
        EXPECT_EXIT(                                                                        \
            {                                                                               \
                ::testing::TestPartResultArray results;                                     \
                {                                                                           \
                    ::testing::ScopedFakeTestPartResultReporter reporter(                   \
                        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, \
                        &results);                                                          \
                    body;                                                                   \
                }                                                                           \
                _exit(ReportFailures(results) != 0 ? 1 : 0);                                \
            },                                                                              \
            ::testing::ExitedWithCode(0), "");                                              \
    } while (0)

#endif

// The shared log the reads are served from: a view keeps the entries it was taken with however
// the writer goes on, appending past it and forgetting the oldest; a reader on another thread
// reads it meanwhile.
#include "shared_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace panelhost::web {
namespace {

using Log = SharedLog<int, 4>; // small blocks: every case crosses several

void expectHolds(const Log::View& v, std::uint64_t begin, std::uint64_t end) {
    ASSERT_EQ(v.begin(), begin);
    ASSERT_EQ(v.end(), end);
    for (std::uint64_t n = begin; n < end; ++n) {
        EXPECT_EQ(v[n], static_cast<int>(n) * 10) << "entry " << n;
    }
}

TEST(SharedLog, AViewKeepsWhatItWasTakenWith) {
    Log log;
    for (int i = 0; i < 10; ++i) {
        log.push(i * 10);
    }
    const Log::View before = log.view();
    for (int i = 0; i < 9; ++i) {
        log.dropFront();
    }
    for (int i = 10; i < 23; ++i) {
        log.push(i * 10);
    }
    expectHolds(before, 0, 10);
    expectHolds(log.view(), 9, 23);
    EXPECT_EQ(log.front(), 90);
    while (log.size() > 0) {
        log.dropFront();
    }
    EXPECT_TRUE(log.view().empty());
    log.push(230);
    expectHolds(log.view(), 23, 24);
    expectHolds(before, 0, 10);
}

TEST(SharedLog, AReaderReadsAViewWhileTheWriterGoesOn) {
    Log log;
    for (int i = 0; i < 100; ++i) {
        log.push(i * 10);
    }
    const Log::View view = log.view();
    long long sum = 0;
    std::thread reader([&] {
        for (int round = 0; round < 200; ++round) {
            for (std::uint64_t n = view.begin(); n < view.end(); ++n) {
                sum += view[n];
            }
        }
    });
    for (int i = 100; i < 20000; ++i) {
        log.push(i * 10);
        log.dropFront();
    }
    reader.join();
    EXPECT_EQ(sum, 200LL * 49500);
    expectHolds(log.view(), 19900, 20000);
}

} // namespace
} // namespace panelhost::web

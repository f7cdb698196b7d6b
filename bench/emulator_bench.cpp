// What the emulator costs per revertive of a shown slot, in time and heap allocations, with the
// traffic log kept (as a scenario run prints it) and without (as --quiet runs): the session's
// host, its records and its log around the real panel library.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "allocation_counter.h"
#include "bench_support.h"
#include "facility.h"
#include "session.h"

namespace {

using namespace panelhost;

// Destination 12 is chosen on the Studio A panel: each revertive of slot 312 makes the panel
// send one TP.
void BM_EmulatorRevertive(benchmark::State& state, std::size_t trafficKept) {
    Session session(defaultFacility(), BENCH_LAYOUT_DIR, trafficKept);
    if (!session.load(BENCH_VANTREL_LIBRARY).ok || !session.press("1", "StAUMD").ok ||
        !session.press("3", "MtxDest", "012").ok) {
        state.SkipWithError("the panel did not start");
        return;
    }
    const std::array<std::string, 2> values = {"41", "42"};
    // Once round the log, so that what is measured is a log that reuses its records.
    for (std::size_t i = 0; i < trafficKept + 2; ++i) {
        session.setSlot(12, 312, values[i % 2]);
    }
    std::size_t i = 0;
    bench::AllocationCounter count(state);
    for (auto _ : state) {
        session.setSlot(12, 312, values[++i % 2]);
    }
}
BENCHMARK_CAPTURE(BM_EmulatorRevertive, quiet, 0);
BENCHMARK_CAPTURE(BM_EmulatorRevertive, logged, 20000);

} // namespace

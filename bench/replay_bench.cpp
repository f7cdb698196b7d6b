// What a replay costs against running the same session in the emulator: the demo scenario is
// recorded once; then each iteration runs the scenario in the emulator and replays its capture,
// both from their files, and the ratio of the two times is reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "capture_events.h"
#include "capture_reader.h"
#include "facility.h"
#include "replay.h"
#include "runner.h"
#include "scenario.h"
#include "script_library.h"
#include "session.h"
#include "temporary_file.h"
#include "traffic_printer.h"

namespace {

using namespace panelhost;
using Clock = std::chrono::steady_clock;

// The demo scenario in the emulator, as panelhost --quiet runs it.
void runEmulator(const std::string& captureFile) {
    std::vector<std::string> errors;
    const auto scenario = loadScenario(BENCH_DEMO_SCENARIO, errors);
    Session session(defaultFacility(), BENCH_LAYOUT_DIR);
    std::string error;
    if (!captureFile.empty()) {
        session.capture(captureFile, {"the benchmark's demo"}, error);
    }
    std::ostringstream out, err;
    TrafficPrinter printer(out, err);
    printer.setMode(LogMode::Off);
    session.addObserver(&printer);
    session.load(BENCH_VANTREL_LIBRARY);
    RunOptions options;
    options.echo = false;
    options.quiet = true;
    ScenarioRunner runner(session, printer, out, err, options);
    runner.run(*scenario);
    session.destroy();
    session.removeObserver(&printer);
}

void runReplay(const std::string& captureFile) {
    std::string error;
    capture::CaptureReader reader;
    reader.open(captureFile);
    capture::EventReader events(reader);
    const auto library = ScriptLibrary::open(BENCH_VANTREL_LIBRARY, error);
    benchmark::DoNotOptimize(replayCapture(events, *library, 5).callsReplayed);
}

void BM_ReplayVersusEmulator(benchmark::State& state) {
    // Keeps the library loaded between the runs, as a long-lived emulator would.
    std::string error;
    const auto pinned = ScriptLibrary::open(BENCH_VANTREL_LIBRARY, error);
    const bench::TemporaryFile capture("panel_bench_demo.capture");
    const std::string& file = capture.path();
    runEmulator(file);
    std::chrono::nanoseconds emulator{0}, replay{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        runEmulator("");
        const auto middle = Clock::now();
        runReplay(file);
        emulator += middle - start;
        replay += Clock::now() - middle;
    }
    const double ms = 1e6;
    state.counters["emulator_ms"] = benchmark::Counter(static_cast<double>(emulator.count()) / ms,
                                                       benchmark::Counter::kAvgIterations);
    state.counters["replay_ms"] = benchmark::Counter(static_cast<double>(replay.count()) / ms,
                                                     benchmark::Counter::kAvgIterations);
    state.counters["replay/emulator"] =
        static_cast<double>(replay.count()) / static_cast<double>(emulator.count());
}
BENCHMARK(BM_ReplayVersusEmulator)->Unit(benchmark::kMillisecond);

} // namespace

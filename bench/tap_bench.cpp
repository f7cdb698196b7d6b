// What the script tap costs per call it passes on: the same calls made straight to the panel,
// through the tap without a capture, and through the tap writing its capture to a file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "tap_script.h"
#include "temporary_file.h"

namespace {

using namespace bench;

enum class Route { Direct, Tap, TapCapturing };

// The panel behind the route, with the host in front; the capture file goes when it does.
class Rig {
public:
    explicit Rig(Route route) {
        if (route == Route::Direct) {
            script_ = startPanel(host_);
            return;
        }
        if (route == Route::TapCapturing) {
            file_ = std::make_unique<TemporaryFile>("panel_bench_tap.capture");
        }
        script_.reset(script_tap::TapScript::create(&host_, "panels", load_zarn_client_script,
                                                    file_ ? file_->path() : std::string(), {},
                                                    nullptr));
    }
    ~Rig() { script_.reset(); }
    zarn_client_callback& script() { return *script_; }

private:
    InstantHost host_;
    ScriptPtr script_;
    std::unique_ptr<TemporaryFile> file_; // the capture's, removed after the tap is gone
};

// Time per call on the channel, each direction counted: calls is how many one iteration makes.
// Set before the allocations are counted: adding the counter allocates.
void timePerCall(benchmark::State& state, int calls) {
    state.counters["time/call"] = benchmark::Counter(
        calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A revertive that only fills the cache: one call, nothing sent.
void BM_TapRevertive(benchmark::State& state, Route route) {
    Rig rig(route);
    Revertive revertive(12, 313, "42");
    timePerCall(state, 1);
    AllocationCounter count(state);
    for (auto _ : state) {
        rig.script().callback(revertive.data(), zarn_type::revertive);
    }
}
BENCHMARK_CAPTURE(BM_TapRevertive, direct, Route::Direct);
BENCHMARK_CAPTURE(BM_TapRevertive, tap, Route::Tap);
BENCHMARK_CAPTURE(BM_TapRevertive, tap_capturing, Route::TapCapturing);

// A keypad press: the press and the one command it sends.
void BM_TapPress(benchmark::State& state, Route route) {
    Rig rig(route);
    const parsed_command command("");
    button_record record{};
    record.panel = "3";
    record.control = "Pad_4";
    record.command = &command;
    timePerCall(state, 2);
    AllocationCounter count(state);
    for (auto _ : state) {
        rig.script().callback(&record, zarn_type::button);
    }
}
BENCHMARK_CAPTURE(BM_TapPress, direct, Route::Direct);
BENCHMARK_CAPTURE(BM_TapPress, tap, Route::Tap);
BENCHMARK_CAPTURE(BM_TapPress, tap_capturing, Route::TapCapturing);

} // namespace

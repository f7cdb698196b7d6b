// What the panel costs per host call: time, and heap allocations counted by replacing the global
// allocation functions of this program (the string library's allocations count too).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "host_link/decode_zarn_string.h"

namespace {

using namespace bench;

void BM_StartupAndTeardown(benchmark::State& state) {
    InstantHost host;
    AllocationCounter count(state);
    for (auto _ : state) {
        startPanel(host).reset();
    }
    state.counters["commands/op"] =
        benchmark::Counter(static_cast<double>(host.commands), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartupAndTeardown)->Unit(benchmark::kMicrosecond);

// One revertive of the infodriver, delivered over and over.
void BM_Revertive(benchmark::State& state, int slot) {
    InstantHost host;
    auto script = startPanel(host);
    press(*script, "3", "MtxDest", "value=012 - CAM 12");
    Revertive revertive(12, slot, "42");
    AllocationCounter count(state);
    for (auto _ : state) {
        script->callback(revertive.data(), zarn_type::revertive);
    }
}
// Destination 12 is chosen on the studio A panel: its slot is cached and shown.
BENCHMARK_CAPTURE(BM_Revertive, shown, 312);
// Nobody looks at destination 13: only the cache changes.
BENCHMARK_CAPTURE(BM_Revertive, cached, 313);

// One press on the studio A panel, repeated.
void BM_Press(benchmark::State& state, const char* control) {
    InstantHost host;
    auto script = startPanel(host);
    const parsed_command command("");
    button_record record{};
    record.panel = "3";
    record.control = control;
    record.command = &command;
    AllocationCounter count(state);
    for (auto _ : state) {
        script->callback(&record, zarn_type::button);
    }
}
BENCHMARK_CAPTURE(BM_Press, keypad, "Pad_4");
BENCHMARK_CAPTURE(BM_Press, all_zero, "AllZero")->Unit(benchmark::kMicrosecond);

void BM_ParseCommand(benchmark::State& state, const char* text) {
    AllocationCounter count(state);
    for (auto _ : state) {
        const parsed_command command(text);
        benchmark::DoNotOptimize(command.value);
    }
}
BENCHMARK_CAPTURE(BM_ParseCommand, parent_query, "return=myParam");
BENCHMARK_CAPTURE(BM_ParseCommand, list_choice, "value=012 - CAM 12");

void BM_DecodeTokens(benchmark::State& state, const char* text) {
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    AllocationCounter count(state);
    for (auto _ : state) {
        const decodeZARNString tokens(copy.data(), '\'');
        benchmark::DoNotOptimize(tokens.tokens[0]);
    }
}
BENCHMARK_CAPTURE(BM_DecodeTokens, device_reply, "12 0");
BENCHMARK_CAPTURE(BM_DecodeTokens, quoted, "7 'CTA SDI Router' 3");

} // namespace

BENCHMARK_MAIN();

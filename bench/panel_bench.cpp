// What the panel costs per host call: time, and heap allocations counted by replacing the global
// allocation functions of this program (the string library's allocations count too).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host_link/decode_zarn_string.h"
#include "host_link/export.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

#include "allocation_counter.h"

namespace {

// A host that answers at once from constant texts, allocating nothing, and counts commands.
class InstantHost : public zarn_client_callback {
public:
    char* callback(void* data, int type) override {
        if (type != zarn_type::command) {
            return nullptr;
        }
        ++commands;
        const char* command = static_cast<const char*>(data);
        if (std::strncmp(command, "SD", 2) == 0) {
            return const_cast<char*>(std::strstr(command, "Infodriver") ? "12 0" : "7 0");
        }
        if (std::strncmp(command, "RN", 2) == 0) {
            return const_cast<char*>("CAM 12");
        }
        if (command[0] == 'P') {
            return const_cast<char*>("ok");
        }
        return nullptr;
    }
    std::uint64_t commands = 0;
};

// Counts what the body of a benchmark loop allocates, per iteration.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state)
        : state_(state), start_(heapAllocations()) {}
    ~AllocationCounter() {
        state_.counters["allocs/op"] = benchmark::Counter(
            static_cast<double>(heapAllocations() - start_), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    std::uint64_t start_;
};

using ScriptPtr = std::unique_ptr<zarn_client_callback, zarn_client_deleter>;

ScriptPtr startPanel(InstantHost& host) {
    return ScriptPtr(load_zarn_client_script(&host, "panels"));
}

void press(zarn_client_callback& script, const char* panel, const char* control,
           const char* commandText) {
    const parsed_command command(commandText);
    button_record record{};
    record.panel = panel;
    record.control = control;
    record.command = &command;
    script.callback(&record, zarn_type::button);
}

struct Revertive {
    Revertive(int device, int slot, const char* text)
        : storage(offsetof(revertive_record, text) + std::strlen(text) + 1) {
        auto* record = reinterpret_cast<revertive_record*>(storage.data());
        record->device = device;
        record->index = slot;
        std::memcpy(storage.data() + offsetof(revertive_record, text), text, std::strlen(text) + 1);
    }
    void* data() { return storage.data(); }
    std::vector<char> storage;
};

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

// What the benchmarks share: a host that answers at once, a counter of the heap allocations of a
// benchmark's loop, and builders of the host's records.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host_link/export.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

#include "allocation_counter.h"
#include "instant_host.h"

namespace bench {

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

inline ScriptPtr startPanel(InstantHost& host) {
    return ScriptPtr(load_zarn_client_script(&host, "panels"));
}

inline void press(zarn_client_callback& script, const char* panel, const char* control,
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

} // namespace bench

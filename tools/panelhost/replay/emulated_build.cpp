#include "emulated_build.h"

namespace panelhost {
namespace {

// The records are what is compared; the host's own log only needs the latest call.
constexpr std::size_t trafficKept = 16;
// Owed revertives beyond the registered slots of any panel; the oldest go first.
constexpr std::size_t owedKept = 4096;

} // namespace

EmulatedBuild::EmulatedBuild(const ScriptLibrary& library, Facility facility,
                             const std::string& panelDirectory)
    : traffic_(trafficKept), host_(std::move(facility), panelDirectory, traffic_),
      driver_(library, host_) {
    host_.recorder().collect(records_);
}

void EmulatedBuild::clearRecords() {
    records_.clear();
    if (host_.owedRevertives() > owedKept) {
        host_.dropOwedRevertives(owedKept);
    }
}

} // namespace panelhost

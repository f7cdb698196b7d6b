// One build under test on an emulated host of its own: the host, the driver of its script object
// and the records of every call on the channel since they were last taken. Replay and diff set
// these side by side with a capture or with another build.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "emulated_host.h"
#include "facility.h"
#include "script_driver.h"
#include "script_library.h"

namespace panelhost {

class EmulatedBuild {
public:
    EmulatedBuild(const ScriptLibrary& library, Facility facility,
                  const std::string& panelDirectory);
    EmulatedBuild(const EmulatedBuild&) = delete;
    EmulatedBuild& operator=(const EmulatedBuild&) = delete;

    EmulatedHost& host() { return host_; }
    const EmulatedHost& host() const { return host_; }
    ScriptDriver& driver() { return driver_; }

    // The calls recorded since the last clearRecords(), in order.
    const std::vector<CallRecord>& records() const { return records_; }
    // Forgets the records. Of the revertives the host owes, keeps the newest few thousand: a
    // front end that delivers them slower than the build makes them owed (the storms deliver
    // one now and then, while a write of all slots makes a hundred owed) would hold them all.
    void clearRecords();
    // Forgets the records from the count-th on.
    void dropRecordsFrom(std::size_t count) { records_.resize(std::min(count, records_.size())); }

private:
    TrafficLog traffic_;
    EmulatedHost host_;
    std::vector<CallRecord> records_;
    ScriptDriver driver_;
};

} // namespace panelhost

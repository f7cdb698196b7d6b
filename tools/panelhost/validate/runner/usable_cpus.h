// How many processors this process may run on: its CPU affinity (taskset, a cgroup's cpuset, a
// job object), not the machine's count.
#pragma once

namespace panelhost::validate {

// At least 1.
int usableCpus();

} // namespace panelhost::validate

/*
 * Counts the processors in the affinity mask of this process, by the system's own call on Windows
 * and Linux. Where that call gives nothing usable, and on other platforms, the machine's count is
 * used.
 */
#include "runner/usable_cpus.h"

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>

#include <cstddef>
#endif

namespace panelhost::validate {
namespace {

int machineCpus() {
    const unsigned count = std::thread::hardware_concurrency();
    // The standard allows 0 for an unknown count.
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace

#if defined(_WIN32)

int usableCpus() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return machineCpus();
    }
    int count = 0;
    // Each round clears the lowest set bit, so a mask of binary 1011 takes three rounds and counts
    // 3.
    for (; process != 0; process &= process - 1) {
        ++count;
    }
    return count;
}

#elif defined(__linux__)

int usableCpus() {
    // A set of the default size holds 1024 processors; a larger machine needs a larger one.
    for (std::size_t cpus = 1024; cpus <= 65536; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        // The call fails when the set is smaller than the kernel's mask, hence the retry with
        // twice the size.
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) {
            return count > 0 ? count : 1;
        }
    }
    return machineCpus();
}

#else

int usableCpus() {
    return machineCpus();
}

#endif

} // namespace panelhost::validate

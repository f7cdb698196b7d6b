// The script's heap, measured inside a check's process: the process's heap in use, less what
// the host's own code holds (its allocations are counted apart, by the side whose code runs:
// running_side.h). What is left is what the script allocated and has not freed, the blocks of
// its own C runtime included.
//
//  - glibc: the allocator's statistics (mallinfo2), each thread's cache of freed blocks filled
//    to the brim before a sample so that it weighs the same every time; the host's blocks are
//    counted by replacing operator new and delete.
//  - AddressSanitizer: its count of bytes allocated, and its allocation hooks for the host's.
//  - Windows: every heap of the process walked (a library's C runtime may keep a heap of its
//    own); the host's blocks counted by replacing operator new and delete in this program,
//    which the library's code, with a runtime of its own, never calls.
#pragma once

#include <cstdint>

namespace panelhost::validate {

class HeapProbe {
public:
    // False where the platform gives no measure.
    static bool available();

    // Counts the host's allocations from now on, until the probe ends.
    HeapProbe();
    ~HeapProbe();
    HeapProbe(const HeapProbe&) = delete;
    HeapProbe& operator=(const HeapProbe&) = delete;

    // What the script holds now, in bytes, from an arbitrary origin: only differences between
    // samples mean anything.
    std::int64_t scriptBytes() const;
};

} // namespace panelhost::validate

// Heap allocations made by this program so far, counted by its replacement of the global
// allocation functions (which also serves the shared libraries it loads).
#pragma once

#include <cstdint>

std::uint64_t heapAllocations();

#include "checks/heap_probe.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "address_sanitizer.h"
#include "running_side.h"

#if defined(PANELHOST_ASAN)
extern "C" {
std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
}
#elif defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace panelhost::validate {
namespace {

// The host's heap in bytes, while a probe counts.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> hostBytes{0};

inline bool hostAllocates() {
    return counting.load(std::memory_order_relaxed) && runningSide() == Side::Host;
}

#if defined(PANELHOST_ASAN)

void allocated(const volatile void*, std::size_t size) {
    if (hostAllocates()) {
        hostBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    }
}

void freed(const volatile void* p) {
    if (p != nullptr && hostAllocates()) {
        hostBytes.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)),
                            std::memory_order_relaxed);
    }
}

std::int64_t processBytes() {
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
}

bool installHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(allocated, freed) != 0;
    return installed;
}

#else

// The size the allocator's own count gives a block of this program's operator new. Not
// inlined: the header read lies before the block the compiler sees allocated.
[[gnu::noinline]] std::int64_t blockSize(void* p) {
#if defined(_WIN32)
    return static_cast<std::int64_t>(_msize(p));
#elif defined(__GLIBC__)
    // The block's chunk size from its header, as the statistics count it (a large block's
    // whole mapping too); the three low bits are flags.
    std::size_t header = 0;
    std::memcpy(&header, static_cast<const char*>(p) - sizeof header, sizeof header);
    return static_cast<std::int64_t>(header & ~std::size_t{7});
#else
    static_cast<void>(p);
    return 0;
#endif
}

#if defined(_WIN32)
std::int64_t processBytes() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    std::int64_t busy = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                busy += static_cast<std::int64_t>(entry.cbData);
            }
        }
        HeapUnlock(heaps[i]);
    }
    return busy;
}
#elif defined(__GLIBC__)
// Freed small blocks wait in a per-thread cache that the statistics count as in use. Filling
// every size of that cache makes it weigh the same at every sample.
void fillFreedBlockCache() {
    constexpr int perSize = 8; // one more than the cache keeps of a size
    void* blocks[perSize];
    for (std::size_t size = 8; size <= 1032; size += 16) {
        for (void*& b : blocks) {
            b = std::malloc(size);
        }
        for (void* b : blocks) {
            std::free(b);
        }
    }
}

std::int64_t processBytes() {
    fillFreedBlockCache();
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}
#endif

#endif

} // namespace

bool HeapProbe::available() {
#if defined(PANELHOST_ASAN)
    return installHooks();
#elif defined(_WIN32) || defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

HeapProbe::HeapProbe() {
    hostBytes.store(0);
    counting.store(available());
}

HeapProbe::~HeapProbe() {
    counting.store(false);
}

std::int64_t HeapProbe::scriptBytes() const {
#if defined(PANELHOST_ASAN) || defined(_WIN32) || defined(__GLIBC__)
    return processBytes() - hostBytes.load();
#else
    return 0;
#endif
}

} // namespace panelhost::validate

#if !defined(PANELHOST_ASAN) && (defined(_WIN32) || defined(__GLIBC__))
// The host's allocations, counted while a probe runs. On Linux the library's own operator new
// comes here too (one operator new serves the process), and counts as the script's.

namespace {

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (panelhost::validate::hostAllocates()) {
        panelhost::validate::hostBytes.fetch_add(panelhost::validate::blockSize(p),
                                                 std::memory_order_relaxed);
    }
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    if (panelhost::validate::hostAllocates()) {
        panelhost::validate::hostBytes.fetch_sub(panelhost::validate::blockSize(p),
                                                 std::memory_order_relaxed);
    }
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
#endif

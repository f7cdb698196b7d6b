/*
 * Supplies blocks that either end against an untouchable page or come from the plain heap, as the
 * process-wide flag says when a block is constructed. If the system refuses a guarded mapping, the
 * constructor falls back to the heap. One-page regions return to a pool that all threads share
 * under a mutex, small heap blocks to a cache of the destroying thread. The destructor goes by
 * what the block holds, not by the flag, so the flag may change while blocks are alive.
 */
#include "guarded_memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace panelhost {
namespace {

// Atomic, because blocks may be constructed on one thread while another sets it.
std::atomic<bool> guarded{false};

// Asked of the system once. Mapping and unmapping both compute their sizes from it.
std::size_t pageSize() {
#if defined(_WIN32)
    static const std::size_t size = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
#else
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
    return size;
}

// Data pages followed by one page that cannot be touched; null when the system refuses.
void* mapRegion(std::size_t dataPages) {
    const std::size_t page = pageSize();
    const std::size_t bytes = (dataPages + 1) * page;
#if defined(_WIN32)
    void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    // VirtualProtect fails without a place to store the old protection, though the value is not
    // used.
    DWORD old = 0;
    if (region != nullptr &&
        !VirtualProtect(static_cast<char*>(region) + dataPages * page, page, PAGE_NOACCESS, &old)) {
        VirtualFree(region, 0, MEM_RELEASE);
        return nullptr;
    }
    return region;
#else
    void* region =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return nullptr;
    }
    // A region whose guard cannot be set is given back, so a caller never gets one without its
    // guard page.
    if (::mprotect(static_cast<char*>(region) + dataPages * page, page, PROT_NONE) != 0) {
        ::munmap(region, bytes);
        return nullptr;
    }
    return region;
#endif
}

void unmapRegion(void* region, std::size_t dataPages) {
#if defined(_WIN32)
    // MEM_RELEASE wants a size of 0 and frees the whole reservation, so the page count matters
    // only to munmap.
    static_cast<void>(dataPages);
    VirtualFree(region, 0, MEM_RELEASE);
#else
    ::munmap(region, (dataPages + 1) * pageSize());
#endif
}

// Regions of one data page, kept for the next record: a call's records come and go by the
// hundred thousand.
class Pool {
public:
    void* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            return nullptr;
        }
        void* region = free_.back();
        free_.pop_back();
        return region;
    }
    // False means the pool is full and the region still belongs to the caller, who has to unmap
    // it.
    bool give(void* region) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() >= kept) {
            return false;
        }
        free_.push_back(region);
        return true;
    }

private:
    static constexpr std::size_t kept = 64;
    std::mutex mutex_;
    std::vector<void*> free_;
};

Pool& pool() {
    static Pool* shared = new Pool; // never destroyed: records may outlive static destructors
    return *shared;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANELHOST_BLOCKS_UNCACHED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PANELHOST_BLOCKS_UNCACHED 1
#endif

// Small blocks of the plain heap, kept by each thread for the next record of their size, for
// the same reason. Not under AddressSanitizer, which is to see each record's block come and go.
thread_local bool blockCacheGone = false; // a record may go after the thread's cache

class BlockCache {
public:
    static constexpr std::size_t maxUnits = 8;
    static constexpr std::size_t perSize = 4;

    ~BlockCache() {
        // The flag is a plain bool with no destructor, so a block destroyed later on this thread
        // can still read it and leave the dead cache alone.
        blockCacheGone = true;
        for (std::size_t units = 0; units < maxUnits; ++units) {
            for (std::size_t i = 0; i < counts_[units]; ++i) {
                delete[] blocks_[units][i];
            }
        }
    }
    // Blocks of 1 to 8 units sit in rows 0 to 7, the last one given being the first taken. Null
    // sends the caller to new.
    std::max_align_t* take(std::size_t units) {
        if (units == 0 || units > maxUnits || counts_[units - 1] == 0) {
            return nullptr;
        }
        return blocks_[units - 1][--counts_[units - 1]];
    }
    bool give(std::max_align_t* block, std::size_t units) {
        if (units == 0 || units > maxUnits || counts_[units - 1] == perSize) {
            return false;
        }
        blocks_[units - 1][counts_[units - 1]++] = block;
        return true;
    }

private:
    std::max_align_t* blocks_[maxUnits][perSize] = {};
    std::size_t counts_[maxUnits] = {};
};

#if !defined(PANELHOST_BLOCKS_UNCACHED)
thread_local BlockCache blockCache;
#endif

} // namespace

void setGuardPages(bool on) {
    guarded.store(on);
}

bool guardPages() {
    return guarded.load();
}

HostBytes::HostBytes(std::size_t size, std::size_t align) {
    // An align of 0 would turn the mask below into 0 and the start address with it.
    if (align == 0 || align > alignof(std::max_align_t)) {
        align = alignof(std::max_align_t);
    }
    if (guardPages()) {
        const std::size_t page = pageSize();
        // Rounds up: with pages of 4096 bytes, 4096 bytes take one page and 4097 take two. A size
        // of 0 still gets a page, so data_ is a real address.
        const std::size_t pages = size == 0 ? 1 : (size + page - 1) / page;
        region_ = pages == 1 ? pool().take() : nullptr;
        if (region_ == nullptr) {
            region_ = mapRegion(pages);
        }
        if (region_ != nullptr) {
            regionPages_ = pages;
            char* guard = static_cast<char*>(region_) + pages * page;
            // Places the block as late as its alignment permits. With the guard at 0x2000, size 10
            // and align 8, 0x1FF6 is rounded down to 0x1FF0; the block ends at 0x1FFA and 6 filler
            // bytes follow.
            const auto start = (reinterpret_cast<std::uintptr_t>(guard) - size) & ~(align - 1);
            data_ = reinterpret_cast<char*>(start);
            std::memset(data_ + size, 0x55, static_cast<std::size_t>(guard - data_) - size);
            return;
        }
    }
    const std::size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    units_ = units > 0 ? units : 1;
#if !defined(PANELHOST_BLOCKS_UNCACHED)
    if (std::max_align_t* block = blockCacheGone ? nullptr : blockCache.take(units_)) {
        // A cached block still holds its last record's bytes. Clearing it matches the zeroed block
        // that new gives below.
        std::memset(static_cast<void*>(block), 0, units_ * sizeof(std::max_align_t));
        heap_.reset(block);
    }
#endif
    if (!heap_) {
        heap_.reset(new std::max_align_t[units_]());
    }
    data_ = reinterpret_cast<char*>(heap_.get());
}

HostBytes::~HostBytes() {
    // Only one-page regions may enter the pool, since take hands them out without a size.
    if (region_ != nullptr && !(regionPages_ == 1 && pool().give(region_))) {
        unmapRegion(region_, regionPages_);
    }
#if !defined(PANELHOST_BLOCKS_UNCACHED)
    // Ownership is released only after the cache has accepted the block; otherwise heap_ deletes
    // it as usual.
    if (heap_ && !blockCacheGone && blockCache.give(heap_.get(), units_)) {
        static_cast<void>(heap_.release());
    }
#endif
}

} // namespace panelhost

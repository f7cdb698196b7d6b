/*
 * Supplies the memory behind each HostBytes, either a zeroed heap block or, with guard pages on,
 * mapped pages that end at an untouchable one. A guarded region given up goes back to a pool or to
 * the system; with closing on, it first waits, inaccessible, in a ring of 256. A touch there
 * faults, and the handler opens the block step by step and notes the touch for takeStaleTouches.
 * The switches and the ring are shared by all threads, while small heap blocks are cached per
 * thread. Closing affects guarded blocks only, so it needs guard pages on when the block is made.
 */
#include "guarded_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace panelhost {
namespace {

// Read once for each block made. Switching it leaves existing blocks alone, since each remembers
// in region_ which kind it is.
std::atomic<bool> guarded{false};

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
    // With 4096-byte pages and one data page, 8192 bytes are mapped and the guard starts at offset
    // 4096.
    const std::size_t bytes = (dataPages + 1) * page;
#if defined(_WIN32)
    void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old = 0;
    // A region without its guard is of no use, so it is given back and the caller falls back to
    // the heap.
    if (region != nullptr &&
        !VirtualProtect(static_cast<char*>(region) + dataPages * page, page, PAGE_NOACCESS, &old)) {
        VirtualFree(region, 0, MEM_RELEASE);
        return nullptr;
    }
    return region;
#else
    void* region =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure by MAP_FAILED, which is not null, so it is turned into the null the
    // callers test for.
    if (region == MAP_FAILED) {
        return nullptr;
    }
    if (::mprotect(static_cast<char*>(region) + dataPages * page, page, PROT_NONE) != 0) {
        ::munmap(region, bytes);
        return nullptr;
    }
    return region;
#endif
}

// The values index the modes tables in protect, so their order must match both tables.
enum class Access { None, Read, ReadWrite };

bool protect(void* at, std::size_t bytes, Access access) {
#if defined(_WIN32)
    const DWORD modes[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE};
    DWORD old = 0;
    return VirtualProtect(at, bytes, modes[static_cast<int>(access)], &old) != 0;
#else
    const int modes[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
    return ::mprotect(at, bytes, modes[static_cast<int>(access)]) == 0;
#endif
}

void unmapRegion(void* region, std::size_t dataPages) {
#if defined(_WIN32)
    // VirtualFree with MEM_RELEASE takes size 0 and frees the whole reservation; munmap needs the
    // full length, guard page included.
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
    // False when the pool is full; the region then still belongs to the caller, which has to unmap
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

// One small stack per size, where units counts max_align_t elements: 1 to 8 units use rows 0 to 7.
// A false from give leaves the block with the caller.
class BlockCache {
public:
    static constexpr std::size_t maxUnits = 8;
    static constexpr std::size_t perSize = 4;

    ~BlockCache() {
        // The flag has no destructor, so it can still be read once this cache is gone; a HostBytes
        // destroyed later in the thread's exit then keeps away from the cache.
        blockCacheGone = true;
        for (std::size_t units = 0; units < maxUnits; ++units) {
            for (std::size_t i = 0; i < counts_[units]; ++i) {
                delete[] blocks_[units][i];
            }
        }
    }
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

// ---- blocks given up, closed for a while ----------------------------------------------------

// Read by the fault handler, on whichever thread faulted: the bounds and the state are atomic,
// the rest is set before the bounds are.
struct ClosedBlock {
    // A block moves from Closed to Read to Written as it is touched, and back to Free when its
    // place in the ring is needed.
    enum State { Free, Closed, Read, Written };
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> state{Free};
    void* region = nullptr;
    std::size_t pages = 0;
    const char* what = nullptr;
    std::int64_t owner = 0;
};

constexpr std::size_t closedKept = 256;
ClosedBlock closedBlocks[closedKept];
// The next place to fill, and once the ring is full also the oldest block. Guarded by closedMutex.
std::size_t nextClosed = 0;
std::atomic<bool> closing{false};
std::atomic<std::int64_t> blockOwner{0};

// Serialises those who close blocks and those who collect touches. The fault handler takes no
// lock, because it may have interrupted the very thread that holds this one.
std::mutex& closedMutex() {
    static std::mutex* mutex = new std::mutex; // never destroyed, as the pool
    return *mutex;
}

constexpr std::size_t touchesKept = 64;
StaleTouch touches[touchesKept];
// Counts every touch ever noted, not a position: the place in touches is the count modulo 64.
// touchesTaken is the count up to which touches were already returned.
std::atomic<std::size_t> touchesNoted{0};
std::size_t touchesTaken = 0;

void release(void* region, std::size_t pages) {
    if (!(pages == 1 && pool().give(region))) {
        unmapRegion(region, pages);
    }
}

// Opens the oldest closed block for good and releases its region.
void reopen(ClosedBlock& block) {
    block.begin.store(0, std::memory_order_release);
    block.end.store(0, std::memory_order_release);
    protect(block.region, block.pages * pageSize(), Access::ReadWrite);
    block.state.store(ClosedBlock::Free);
    release(block.region, block.pages);
    block.region = nullptr;
}

// Closes the data pages of a region given up; false when the system refuses.
bool close(void* region, std::size_t pages, const char* what) {
    std::lock_guard<std::mutex> lock(closedMutex());
    ClosedBlock& block = closedBlocks[nextClosed];
    nextClosed = (nextClosed + 1) % closedKept;
    if (block.region != nullptr) {
        reopen(block);
    }
    const std::size_t bytes = pages * pageSize();
    // On refusal the place stays empty and the region stays with the caller, which releases it at
    // once.
    if (!protect(region, bytes, Access::None)) {
        return false;
    }
    block.region = region;
    block.pages = pages;
    block.what = what;
    block.owner = blockOwner.load();
    block.state.store(ClosedBlock::Closed);
    const auto at = reinterpret_cast<std::uintptr_t>(region);
    // begin is stored last because the handler looks at it first: once it sees a begin other than
    // 0, the end and the fields set above are visible too.
    block.end.store(at + bytes, std::memory_order_release);
    block.begin.store(at, std::memory_order_release);
    return true;
}

// In the fault handler: opens the closed block the address lies in one step further, for
// reading and then for writing, and notes the touch. False for an address of no closed block.
bool openTouched(std::uintptr_t address) {
    for (ClosedBlock& block : closedBlocks) {
        const std::uintptr_t begin = block.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= block.end.load(std::memory_order_acquire)) {
            continue;
        }
        const int state = block.state.load();
        // A block already opened for writing cannot fault because of its closing, so such a fault
        // is left to the earlier handler.
        if (state != ClosedBlock::Closed && state != ClosedBlock::Read) {
            return false;
        }
        // The handler does not ask which kind of access faulted. A write to a closed block
        // therefore faults twice and leaves two touches, first one with written false, then one
        // with written true.
        const bool written = state == ClosedBlock::Read; // readable already: this is a write
        if (!protect(reinterpret_cast<void*>(begin), block.end.load() - begin,
                     written ? Access::ReadWrite : Access::Read)) {
            return false;
        }
        block.state.store(written ? ClosedBlock::Written : ClosedBlock::Read);
        // Only pointers and numbers are copied, so nothing is allocated inside the handler. Touch
        // number 69, counted from 0, lands in place 5 and replaces number 5.
        touches[touchesNoted.fetch_add(1) % touchesKept] = {block.what, block.owner, written};
        return true;
    }
    return false;
}

#if defined(_WIN32)

LONG CALLBACK onAccessViolation(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // For an access violation, element 1 of ExceptionInformation is the address touched.
    // Continuing execution runs the faulting instruction again, now on the opened block.
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
        openTouched(static_cast<std::uintptr_t>(record->ExceptionInformation[1]))) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void installFaultHandler() {
    static std::once_flag once;
    std::call_once(once, [] { AddVectoredExceptionHandler(1, onAccessViolation); });
}

#else

struct sigaction earlierSegv;
struct sigaction earlierBus;

void onFault(int signal, siginfo_t* info, void* context) {
    // Returning from the handler repeats the access, which now succeeds or faults once more for
    // writing.
    if (openTouched(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
        return;
    }
    const struct sigaction& earlier = signal == SIGBUS ? earlierBus : earlierSegv;
    // SA_SIGINFO tells which of the two handler forms was installed, and only that one may be
    // called. SIG_DFL and SIG_IGN are markers, not functions.
    if ((earlier.sa_flags & SA_SIGINFO) != 0 && earlier.sa_sigaction != nullptr) {
        earlier.sa_sigaction(signal, info, context);
        return;
    }
    if ((earlier.sa_flags & SA_SIGINFO) == 0 && earlier.sa_handler != SIG_DFL &&
        earlier.sa_handler != SIG_IGN) {
        earlier.sa_handler(signal);
        return;
    }
    // There was no handler: the access faults again, and the system ends the process.
    ::sigaction(signal, &earlier, nullptr);
}

void installFaultHandler() {
    static std::once_flag once;
    // A second installation would save onFault as its own earlier handler, and a foreign fault
    // would then call it without end.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, &earlierSegv);
        ::sigaction(SIGBUS, &action, &earlierBus);
    });
}

#endif

} // namespace

void closeGivenUpBlocks(bool on) {
    if (on) {
        // The handler must be in place before the first block is closed. Switching off only stops
        // further closing: the handler stays, and so do the blocks already closed.
        installFaultHandler();
    }
    closing.store(on);
}

void setBlockOwner(std::int64_t owner) {
    blockOwner.store(owner);
}

std::vector<StaleTouch> takeStaleTouches() {
    std::vector<StaleTouch> taken;
    const std::size_t noted = touchesNoted.load();
    if (noted == touchesTaken) {
        return taken;
    }
    std::lock_guard<std::mutex> lock(closedMutex());
    // Starts at the first touch not yet returned, or at the oldest still kept if more than 64 came
    // since. With 10 taken and 100 noted it starts at 36, and 10 to 35 are lost. With 20 noted the
    // inner min makes the difference 0 instead of letting it wrap, and it starts at 10.
    for (std::size_t i = std::max(touchesTaken, noted - std::min(noted, touchesKept)); i < noted;
         ++i) {
        taken.push_back(touches[i % touchesKept]);
    }
    touchesTaken = noted;
    return taken;
}

void setGuardPages(bool on) {
    guarded.store(on);
}

bool guardPages() {
    return guarded.load();
}

// what is kept as a pointer and read after the block is gone, in the ring and in the noted
// touches, so it must point to a text that lives on, such as a literal.
HostBytes::HostBytes(std::size_t size, std::size_t align, const char* what) : what_(what) {
    if (align == 0 || align > alignof(std::max_align_t)) {
        align = alignof(std::max_align_t);
    }
    if (guardPages()) {
        const std::size_t page = pageSize();
        // A size of 0 still takes one page; data_ then equals the guard's address, so reading even
        // one byte faults.
        const std::size_t pages = size == 0 ? 1 : (size + page - 1) / page;
        region_ = pages == 1 ? pool().take() : nullptr;
        if (region_ == nullptr) {
            region_ = mapRegion(pages);
        }
        if (region_ != nullptr) {
            regionPages_ = pages;
            char* guard = static_cast<char*>(region_) + pages * page;
            // Rounds down from the guard to the alignment. With the guard at 0x2000, size 10 and
            // align 8, 0x1FF6 becomes 0x1FF0, and the 6 bytes from 0x1FFA up to the guard are
            // filled with 0x55.
            const auto start = (reinterpret_cast<std::uintptr_t>(guard) - size) & ~(align - 1);
            data_ = reinterpret_cast<char*>(start);
            std::memset(data_ + size, 0x55, static_cast<std::size_t>(guard - data_) - size);
            return;
        }
    }
    // Reached with guard pages off or when no region could be mapped. Counting in max_align_t
    // elements gives the strictest alignment whatever align asks for.
    const std::size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    units_ = units > 0 ? units : 1;
#if !defined(PANELHOST_BLOCKS_UNCACHED)
    if (std::max_align_t* block = blockCacheGone ? nullptr : blockCache.take(units_)) {
        // A reused block is cleared so that it starts out like a new one, which the empty
        // parentheses below set to zero.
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
    // A region that was closed now belongs to the ring and must not be released here; it is
    // released only if closing is off or was refused.
    if (region_ != nullptr && !(closing.load() && close(region_, regionPages_, what_))) {
        release(region_, regionPages_);
    }
#if !defined(PANELHOST_BLOCKS_UNCACHED)
    // blockCacheGone is tested before the cache is used at all. Ownership is let go only after the
    // cache accepted the block; otherwise heap_ frees it.
    if (heap_ && !blockCacheGone && blockCache.give(heap_.get(), units_)) {
        static_cast<void>(heap_.release());
    }
#endif
}

} // namespace panelhost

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
    const std::size_t bytes = (dataPages + 1) * page;
#if defined(_WIN32)
    void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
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
    if (::mprotect(static_cast<char*>(region) + dataPages * page, page, PROT_NONE) != 0) {
        ::munmap(region, bytes);
        return nullptr;
    }
    return region;
#endif
}

void unmapRegion(void* region, std::size_t dataPages) {
#if defined(_WIN32)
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

} // namespace

void setGuardPages(bool on) {
    guarded.store(on);
}

bool guardPages() {
    return guarded.load();
}

HostBytes::HostBytes(std::size_t size, std::size_t align) {
    if (align == 0 || align > alignof(std::max_align_t)) {
        align = alignof(std::max_align_t);
    }
    if (guardPages()) {
        const std::size_t page = pageSize();
        const std::size_t pages = size == 0 ? 1 : (size + page - 1) / page;
        region_ = pages == 1 ? pool().take() : nullptr;
        if (region_ == nullptr) {
            region_ = mapRegion(pages);
        }
        if (region_ != nullptr) {
            regionPages_ = pages;
            char* guard = static_cast<char*>(region_) + pages * page;
            const auto start = (reinterpret_cast<std::uintptr_t>(guard) - size) & ~(align - 1);
            data_ = reinterpret_cast<char*>(start);
            std::memset(data_ + size, 0x55, static_cast<std::size_t>(guard - data_) - size);
            return;
        }
    }
    const std::size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    heap_.reset(new std::max_align_t[units > 0 ? units : 1]());
    data_ = reinterpret_cast<char*>(heap_.get());
}

HostBytes::~HostBytes() {
    if (region_ != nullptr && !(regionPages_ == 1 && pool().give(region_))) {
        unmapRegion(region_, regionPages_);
    }
}

} // namespace panelhost

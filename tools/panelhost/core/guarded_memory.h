// Memory for what the host hands the script for one call (records and their texts). With
// guard pages on, every block ends against a page that cannot be read, so that a script that
// reads past the end of a record faults at once, on the same event every time, instead of
// reading whatever lies behind it.
#pragma once

#include <cstddef>
#include <memory>

namespace panelhost {

// Off by default; the validator's check processes turn it on.
void setGuardPages(bool on);
bool guardPages();

class HostBytes {
public:
    // size bytes whose start is aligned to align (a power of two, at most that of
    // std::max_align_t). Against a guard page the end lies at most align - 1 bytes before it;
    // those bytes are not NUL, so that a read for a terminator runs on into the guard.
    HostBytes(std::size_t size, std::size_t align);
    ~HostBytes();
    HostBytes(const HostBytes&) = delete;
    HostBytes& operator=(const HostBytes&) = delete;

    char* data() const { return data_; }

private:
    std::unique_ptr<std::max_align_t[]> heap_;
    std::size_t units_ = 0;  // of heap_
    void* region_ = nullptr; // the mapping of data pages and guard page, when guarded
    std::size_t regionPages_ = 0;
    char* data_ = nullptr;
};

} // namespace panelhost

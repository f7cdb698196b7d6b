// Memory for what the host hands the script for one call (records and their texts). With
// guard pages on, every block ends against a page that cannot be read, so that a script that
// reads past the end of a record faults at once, on the same event every time, instead of
// reading whatever lies behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace panelhost {

// Off by default; the validator's check processes turn it on.
void setGuardPages(bool on);
bool guardPages();

// With guard pages on, a block given up is also closed for a while (until 256 more have been
// given up), never handed out again at once: a script that kept a pointer into a record and
// touches it later faults there. The fault is noted, the block opened for the access (for
// reading, and on a second fault for writing) and the script goes on, so that the touch is
// told as a breach of the call that made it, not as a crash. Off by default; the validator's
// check processes turn it on. A fault anywhere else goes on to the handler there was before.
void closeGivenUpBlocks(bool on);

// What the blocks given up from now on are told by when one is touched: the event being
// delivered, for the validator.
void setBlockOwner(std::int64_t owner);

// A closed block that was touched.
struct StaleTouch {
    const char* what;   // the block's name
    std::int64_t owner; // the owner when it was given up
    bool written;       // written to (else read)
};
// The touches since the last call, in the order they came; a few at most are kept between
// calls.
std::vector<StaleTouch> takeStaleTouches();

class HostBytes {
public:
    // size bytes whose start is aligned to align (a power of two, at most that of
    // std::max_align_t). Against a guard page the end lies at most align - 1 bytes before it;
    // those bytes are not NUL, so that a read for a terminator runs on into the guard. what
    // names the block when it is touched after it was given up ("the revertive record").
    HostBytes(std::size_t size, std::size_t align, const char* what = "a record of the host");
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
    const char* what_;
};

} // namespace panelhost

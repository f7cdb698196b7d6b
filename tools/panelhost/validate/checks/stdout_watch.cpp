#include "checks/stdout_watch.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "running_side.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace panelhost::validate {
namespace {

// Room for what one call writes: a call that writes more waits until the watch reads.
constexpr unsigned pipeBytes = 1u << 20;
// What the watch keeps of one call's writing.
constexpr std::size_t kept = 4096;

} // namespace

void StdoutWatch::keep(const char* data, std::size_t n, Written& into) {
    // Passed on to the error output, which the report shows.
    std::fwrite(data, 1, n, stderr);
    into.bytes += n;
    if (into.start.size() < kept) {
        into.start.append(data, std::min(n, kept - into.start.size()));
    }
}

StdoutWatch::StdoutWatch() {
    std::fflush(stdout);
    int ends[2] = {-1, -1};
#if defined(_WIN32)
    if (_pipe(ends, pipeBytes, _O_BINARY) != 0) {
        return;
    }
    saved_ = _dup(1);
    _dup2(ends[1], 1);
    _close(ends[1]);
    // Code that writes to the handle, not the descriptor, writes here too.
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    found_ = std::make_shared<Found>();
    std::thread([found = found_, fd = ends[0]] {
        // The host's own thread: what it allocates is no part of the library's heap.
        RunningSide side(Side::Host);
        char buffer[8192];
        for (;;) {
            const int n = _read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                _close(fd); // every writer has gone
                return;
            }
            std::lock_guard<std::mutex> lock(found->mutex);
            keep(buffer, static_cast<std::size_t>(n), found->written);
        }
    }).detach();
#else
    if (::pipe(ends) != 0) {
        return;
    }
#if defined(F_SETPIPE_SZ)
    ::fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(pipeBytes));
#endif
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    saved_ = ::dup(1);
    ::dup2(ends[1], 1);
    ::close(ends[1]);
#endif
    read_ = ends[0];
}

StdoutWatch::~StdoutWatch() {
    if (read_ < 0) {
        return;
    }
    take();
#if defined(_WIN32)
    // Restoring closes the pipe's last write end: the reading thread sees its end and stops.
    _dup2(saved_, 1);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    _close(saved_);
#else
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(read_);
#endif
}

StdoutWatch::Written StdoutWatch::take() {
    Written written;
    if (read_ < 0) {
        return written;
    }
    // What the C runtime holds for standard output is written first.
    std::fflush(stdout);
#if defined(_WIN32)
    std::lock_guard<std::mutex> lock(found_->mutex);
    std::swap(written, found_->written);
#else
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(read_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        keep(buffer, static_cast<std::size_t>(n), written);
    }
#endif
    return written;
}

} // namespace panelhost::validate

#include "stdout_watch.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "child_process.h"

namespace panelhost::validate {
namespace {

// Room for what one call writes: a call that writes more waits until the watch reads.
constexpr unsigned pipeBytes = 1u << 20;
// What the watch keeps of one call's writing.
constexpr std::size_t kept = 4096;

} // namespace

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
    _dup2(saved_, 1);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    _close(saved_);
    _close(read_);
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
    char buffer[8192];
    for (;;) {
#if defined(_WIN32)
        DWORD available = 0;
        HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(read_));
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
            break;
        }
        const int n = _read(read_, buffer, available < sizeof buffer ? available : sizeof buffer);
#else
        const ssize_t n = ::read(read_, buffer, sizeof buffer);
#endif
        if (n <= 0) {
            break;
        }
        const std::string chunk(buffer, static_cast<std::size_t>(n));
        writeAll(2, chunk);
        written.bytes += chunk.size();
        if (written.start.size() < kept) {
            written.start += chunk.substr(0, kept - written.start.size());
        }
    }
    return written;
}

} // namespace panelhost::validate

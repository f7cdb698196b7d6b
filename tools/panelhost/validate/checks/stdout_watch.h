// A check's standard output told apart from its error output (where the debug output goes): a
// pipe takes the place of the process's standard output while the check runs, and is read
// after every call into the script, so that what the script writes there is found at the
// event it wrote it in. What comes is passed on to the error output, which the report shows.
// On Windows, where asking a pipe what it holds costs a trip to the system on every call, a
// thread of the watch's own reads it as it fills, and a call finds what came meanwhile; that
// thread runs the host's code, so the heap measure counts what it holds as the host's.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace panelhost::validate {

class StdoutWatch {
public:
    StdoutWatch();
    ~StdoutWatch();
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

    struct Written {
        std::size_t bytes = 0;
        std::string start; // the first few KiB
    };
    // What the process wrote to its standard output since the last call.
    Written take();

private:
    static void keep(const char* data, std::size_t n, Written& into);

    int saved_ = -1; // the standard output before the watch
    int read_ = -1;  // the pipe's end that the watch reads
#if defined(_WIN32)
    // What the reading thread found since the last take; shared with that thread, which may
    // outlive the watch.
    struct Found {
        std::mutex mutex;
        Written written;
    };
    std::shared_ptr<Found> found_;
#endif
};

} // namespace panelhost::validate

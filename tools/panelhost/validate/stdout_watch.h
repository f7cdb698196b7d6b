// A check's standard output told apart from its error output (where the debug output goes): a
// pipe takes the place of the process's standard output while the check runs, and is read
// after every call into the script, so that what the script writes there is found at the
// event it wrote it in. What comes is passed on to the error output, which the report shows.
#pragma once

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
    int saved_ = -1; // the standard output before the watch
    int read_ = -1;  // the pipe's end that the watch reads
};

} // namespace panelhost::validate

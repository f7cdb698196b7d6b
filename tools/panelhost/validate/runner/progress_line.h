// The one line that shows a run's progress on a terminal (checks done of all, the ones
// running, events so far), rewritten in place and cleared before each line of the report.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "runner/runner.h"

namespace panelhost::validate {

class ProgressLine {
public:
    // Shows nothing unless out is a terminal (null: never).
    explicit ProgressLine(std::FILE* out);
    bool shown() const { return terminal_; }

    void update(const RunProgress& progress);
    // Clears the line, so that the report goes on where it stood.
    void clear();

private:
    std::FILE* out_;
    bool terminal_;
    std::size_t width_ = 0; // of the line last written
    std::chrono::steady_clock::time_point last_{};
};

} // namespace panelhost::validate

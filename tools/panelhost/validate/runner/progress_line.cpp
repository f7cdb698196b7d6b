#include "runner/progress_line.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace panelhost::validate {
namespace {

bool isTerminal(std::FILE* out) {
#if defined(_WIN32)
    return _isatty(_fileno(out)) != 0;
#else
    return ::isatty(::fileno(out)) != 0;
#endif
}

// A terminal line is at least this wide; the running list is cut to fit.
constexpr std::size_t lineWidth = 78;

} // namespace

ProgressLine::ProgressLine(std::FILE* out)
    : out_(out), terminal_(out != nullptr && isTerminal(out)) {}

void ProgressLine::update(const RunProgress& progress) {
    const auto now = std::chrono::steady_clock::now();
    if (!terminal_ || now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    std::string line = "  " + std::to_string(progress.done) + " of " +
                       std::to_string(progress.total) + " checks done, " +
                       std::to_string(progress.events) + " events";
    if (!progress.running.empty()) {
        line += "; running:";
        for (const char* name : progress.running) {
            line += std::string(" ") + name;
        }
    }
    if (line.size() > lineWidth) {
        line = line.substr(0, lineWidth - 3) + "...";
    }
    const std::size_t shown = line.size();
    // Blanks over what the last line had beyond this one; no terminal control sequences.
    line.append(width_ > shown ? width_ - shown : 0, ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    width_ = shown;
}

void ProgressLine::clear() {
    if (!terminal_ || width_ == 0) {
        return;
    }
    std::fprintf(out_, "\r%s\r", std::string(width_, ' ').c_str());
    std::fflush(out_);
    width_ = 0;
}

} // namespace panelhost::validate

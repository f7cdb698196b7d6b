// Feeds arbitrary bytes to the capture reader. It must refuse or accept without a crash, and a
// capture it accepts must come back call for call when its lines are written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture_format.h"
#include "capture_reader.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto capture = capture::parseCapture(text, "fuzz.capture", error);
    if (!capture) {
        require(error.rfind("fuzz.capture:", 0) == 0);
        return 0;
    }
    std::string written = std::string(capture::headerLine) + "\n";
    for (const auto& line : capture->lines) {
        capture::appendLine(written, line);
    }
    auto again = capture::parseCapture(written, "again.capture", error);
    require(again.has_value());
    require(again->lines.size() == capture->lines.size());
    for (std::size_t i = 0; i < capture->lines.size(); ++i) {
        const auto& a = capture->lines[i];
        const auto& b = again->lines[i];
        require(capture::sameCall(a, b));
        require(a.micros == b.micros && a.depth == b.depth);
    }
    return 0;
}

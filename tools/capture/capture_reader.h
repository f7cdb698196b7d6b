// Reads a capture back into its calls, checking the text and how the calls fit together: one
// load first, returns where a call has one, every hand-back naming a reply of the right side
// that is still out. Anything else is refused with the file and line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_record.h"

namespace capture {

struct Capture {
    std::string file;
    std::vector<CallRecord> lines; // the calls, in file order, each with its line number
};

// On failure returns nothing and sets error to "FILE:LINE: what is wrong".
std::optional<Capture> parseCapture(std::string_view text, const std::string& fileName,
                                    std::string& error);
std::optional<Capture> readCapture(const std::string& path, std::string& error);

} // namespace capture

// How every reader of the emulator's input files words a fault of a file: "FILE:LINE:COLUMN:
// message", with the line and the column where the reader knows them ("FILE:LINE: message",
// "FILE: message" for what concerns the whole file), the file name made printable and the
// message's control bytes escaped, a long one cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace panelhost {

// line and column 0: not known.
std::string readError(std::string_view file, std::size_t line, std::size_t column,
                      std::string_view message);

inline std::string readError(std::string_view file, std::size_t line, std::string_view message) {
    return readError(file, line, 0, message);
}

inline std::string readError(std::string_view file, std::string_view message) {
    return readError(file, 0, 0, message);
}

} // namespace panelhost

#include "read_error.h"

#include "quote.h"

namespace panelhost {
namespace {

// A message quotes at most a few echoes of the input, each cut already; this bounds the whole.
constexpr std::size_t messageShown = 600;

} // namespace

std::string readError(std::string_view file, std::size_t line, std::size_t column,
                      std::string_view message) {
    std::string error = printable(file);
    if (line > 0) {
        error += ":" + std::to_string(line);
        if (column > 0) {
            error += ":" + std::to_string(column);
        }
    }
    return error + ": " + printable(message, messageShown);
}

} // namespace panelhost

// How messages and echoes show a text that came from outside (a file, an option, the script):
// control bytes escaped, so that no input can move the cursor or retitle a terminal, and long
// texts cut.
#pragma once

#include <string>
#include <string_view>

namespace panelhost {

// The text with every control byte escaped (\n, \r, \t, \e, \xNN; the C1 controls U+0080 to
// U+009F and bytes that are no UTF-8 as \xNN) and, past limit bytes, cut and ended in "...".
std::string printable(std::string_view text, std::size_t limit = std::string_view::npos);

// "text", printable.
std::string quote(std::string_view text, std::size_t limit = std::string_view::npos);

} // namespace panelhost

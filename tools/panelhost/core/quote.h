// How messages and descriptions show a text: between double quotes, long texts cut.
#pragma once

#include <string>
#include <string_view>

namespace panelhost {

// "text"; past limit bytes the text is cut and ends in "...".
std::string quote(std::string_view text, std::size_t limit = std::string_view::npos);

} // namespace panelhost

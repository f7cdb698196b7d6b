// The access token of a web view that is not for loopback only, and the session's id: random,
// and the token compared in a time that does not depend on where a guess first differs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace panelhost::web {

// bytes (at most 64) from the system's random source, as twice as many hex digits; nothing if
// that source fails.
std::optional<std::string> makeAccessToken(std::size_t bytes = 32);

// Equal texts, compared in constant time for a given length of expected.
bool sameToken(std::string_view given, std::string_view expected);

} // namespace panelhost::web

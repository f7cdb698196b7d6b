// The access token of a web view that is not for loopback only: random, and compared in a time
// that does not depend on where a guess first differs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panelhost::web {

// 32 bytes from the kernel's random source, as 64 hex digits; nothing if that source fails.
std::optional<std::string> makeAccessToken();

// Equal texts, compared in constant time for a given length of expected.
bool sameToken(std::string_view given, std::string_view expected);

} // namespace panelhost::web

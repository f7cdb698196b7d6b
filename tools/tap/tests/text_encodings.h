// Side file bytes as editors save them, for the tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tap_test {

// text in UTF-16, in the given byte order, with or without its byte-order mark.
inline std::string utf16(std::u16string_view text, bool bigEndian, bool mark) {
    std::string out;
    auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    if (mark) {
        put(u'\xFEFF');
    }
    for (const char16_t unit : text) {
        put(unit);
    }
    return out;
}

// Every byte of a literal, NULs included.
template <std::size_t N> std::string raw(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

} // namespace tap_test

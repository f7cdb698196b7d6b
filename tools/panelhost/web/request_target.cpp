/*
 * Splits a target at its first '?', then the query at each '&' and each pair at its first '='.
 * Names and values are decoded after the splitting, so an escaped %26 or %3D becomes part of the
 * text and not a separator. One malformed escape refuses the whole target.
 */
#include "request_target.h"

namespace panelhost::web {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            // Both digits must lie inside s: for "%4" i + 2 equals the size and it is refused,
            // while "%41" passes and gives 'A'.
            if (i + 2 >= s.size()) {
                return std::nullopt;
            }
            const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

// An absent name and an empty value both give an empty string; has() tells them apart.
std::string RequestTarget::param(const std::string& name) const {
    auto it = params.find(name);
    return it != params.end() ? it->second : std::string();
}

std::optional<RequestTarget> parseTarget(std::string_view target) {
    if (target.empty() || target.front() != '/') {
        return std::nullopt;
    }
    RequestTarget t;
    const auto q = target.find('?');
    t.path = std::string(target.substr(0, q));
    if (q == std::string_view::npos) {
        return t;
    }
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        auto name = decode(pair.substr(0, eq));
        // A pair without '=' is a name with an empty value, so "flag" alone still answers
        // has("flag").
        auto value =
            decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) {
            return std::nullopt;
        }
        // emplace leaves a name already present as it is, which is how the first of repeated names
        // wins.
        t.params.emplace(std::move(*name), std::move(*value));
    }
    return t;
}

} // namespace panelhost::web

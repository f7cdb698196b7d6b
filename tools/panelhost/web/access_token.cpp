#include "access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace panelhost::web {

std::optional<std::string> makeAccessToken() {
    unsigned char bytes[32];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        have += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

bool sameToken(std::string_view given, std::string_view expected) {
    if (expected.empty()) {
        return false;
    }
    // Every byte of expected is read whatever given holds; only the length shows, and the length
    // of a token is no secret.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0;
}

} // namespace panelhost::web

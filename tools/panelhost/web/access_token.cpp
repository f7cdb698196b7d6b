/*
 * Makes random tokens as hex text and compares a given token with the expected one.
 * makeAccessToken fills a buffer from the operating system's random source through randomBytes and
 * gives no token at all when that fails, so a caller has to handle an empty result.
 */
#include "access_token.h"

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace panelhost::web {
namespace {

bool randomBytes(unsigned char* bytes, std::size_t size) {
#if defined(_WIN32)
    return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
    std::size_t have = 0;
    // getrandom may deliver fewer bytes than asked, or be interrupted by a signal before it
    // delivers any, so the loop asks again for what is missing.
    while (have < size) {
        const ssize_t n = getrandom(bytes + have, size - have, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        have += static_cast<std::size_t>(n);
    }
    return true;
#endif
}

} // namespace

std::optional<std::string> makeAccessToken(std::size_t bytes) {
    unsigned char buffer[64];
    if (bytes > sizeof buffer || !randomBytes(buffer, bytes)) {
        return std::nullopt;
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (std::size_t i = 0; i < bytes; ++i) {
        // The high half goes first: the byte 0x3f becomes "3f".
        token += hex[buffer[i] >> 4];
        token += hex[buffer[i] & 15];
    }
    return token;
}

bool sameToken(std::string_view given, std::string_view expected) {
    // Without this, an empty given would equal an unset token.
    if (expected.empty()) {
        return false;
    }
    // Every byte of expected is read whatever given holds; only the length shows, and the length
    // of a token is no secret.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Zeros stand in past the end of a shorter given; its length has already set a bit in
        // difference that nothing clears.
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0;
}

} // namespace panelhost::web

// Feeds arbitrary bytes to both command text decoders and checks what every reader relies on:
// no pointer is null, each points into the decoder's own copy or at the shared empty text, the
// counts stay within 0 to 32, and a command without '=' has the empty value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_link/decode_zarn_string.h"
#include "host_link/parsed_command.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A decoder's text pointer: the shared empty text, or inside its copy of length n.
void requireOwned(const char* p, const char* buffer, std::size_t n) {
    require(p != nullptr);
    if (p == zarn_empty_text) {
        return;
    }
    require(buffer != nullptr);
    require(p >= buffer && p <= buffer + n);
    require(std::memchr(p, '\0', static_cast<std::size_t>(buffer + n + 1 - p)) != nullptr);
}

void checkParsedCommand(const char* text, std::size_t n) {
    const parsed_command command(text);
    require((command.buffer == nullptr) == (n == 0));
    requireOwned(command.head, command.buffer, n);
    requireOwned(command.value, command.buffer, n);
    require(command.subCount >= 0 && command.subCount <= parsed_command::maxSubs);
    for (int i = 0; i < parsed_command::maxSubs; ++i) {
        requireOwned(command.sub[i], command.buffer, n);
        if (i >= command.subCount) {
            require(command.sub[i] == zarn_empty_text);
        }
    }
    require(command.hasValue == 0 || command.hasValue == 1);
    if (command.hasValue == 0) {
        require(command.value == zarn_empty_text);
    }
    if (n > 0) {
        require(command.head == command.buffer);
    }
}

void checkTokens(char* text, std::size_t n) {
    const decodeZARNString decoded(text, '\'');
    require((decoded.buffer == nullptr) == (n == 0));
    require(decoded.count >= 0 && decoded.count <= decodeZARNString::maxTokens);
    require(n == 0 ? decoded.count == 0 : decoded.count >= 1);
    for (int i = 0; i < decodeZARNString::maxTokens; ++i) {
        requireOwned(decoded.tokens[i], decoded.buffer, n);
        if (i >= decoded.count) {
            require(decoded.tokens[i] == zarn_empty_text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The channel carries NUL-terminated texts: the decoders see the bytes up to the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    checkParsedCommand(text.c_str(), text.size());
    checkTokens(text.data(), text.size());
    return 0;
}

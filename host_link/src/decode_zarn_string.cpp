#include "host_link/decode_zarn_string.h"

#include <cstring>
#include <new>

#include "host_link/parsed_command.h"

decodeZARNString::decodeZARNString(const char* text, char quoteChar)
    : count(0), buffer(nullptr), quote(quoteChar) {
    for (const char*& token : tokens) {
        token = zarn_empty_text;
    }
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    const std::size_t n = std::strlen(text);
    buffer = new (std::nothrow) char[n + 1];
    if (buffer == nullptr) {
        return; // read as the empty text rather than fail
    }
    std::memcpy(buffer, text, n + 1);

    tokens[0] = buffer;
    int k = 0;
    bool inQuotes = false;
    // A token begins where the byte before was cut (a blank outside quotes or a quote).
    auto beginsToken = [this](std::size_t i) { return i > 0 && buffer[i - 1] == '\0'; };
    for (std::size_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        bool starts = false;
        if (!inQuotes && c == quote) {
            buffer[i] = '\0';
            inQuotes = true;
        } else if (!inQuotes && c == ' ') {
            buffer[i] = '\0';
        } else if (inQuotes && c == quote) {
            buffer[i] = '\0';
            inQuotes = false;
            starts = beginsToken(i); // an empty quoted pair is an empty token
        } else {
            starts = beginsToken(i);
        }
        if (starts) {
            if (k + 1 == maxTokens) {
                break;
            }
            tokens[++k] = buffer + i;
        }
    }
    count = k + 1;
}

decodeZARNString::~decodeZARNString() {
    delete[] buffer;
}

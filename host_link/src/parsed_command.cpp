/*
 * Splits a command such as "a.b=c" in place: the object copies the text, overwrites separators
 * with zero bytes and lets head, sub and value point into that one buffer. Parts that are absent
 * point to the shared empty text, so they are never null. The pointers into the buffer are valid
 * only as long as the object lives.
 */
#include "host_link/parsed_command.h"

#include <cstring>
#include <new>

const char zarn_empty_text[1] = {'\0'};

parsed_command::parsed_command(const char* text)
    : head(zarn_empty_text), value(zarn_empty_text), subCount(0), hasValue(0), buffer(nullptr) {
    for (const char*& entry : sub) {
        entry = zarn_empty_text;
    }
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    const std::size_t n = std::strlen(text);
    buffer = new (std::nothrow) char[n + 1];
    if (buffer == nullptr) {
        return; // read as the empty command rather than fail
    }
    std::memcpy(buffer, text, n + 1);

    bool headSet = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Once sub is full, the rest of the text, dots and '=' included, stays in the last entry.
        if (subCount == maxSubs) {
            break;
        }
        const char c = buffer[i];
        if (c == '.') {
            if (!headSet) {
                head = buffer;
                headSet = true;
            }
            buffer[i] = '\0';
            sub[subCount++] = buffer + i + 1;
        } else if (c == '=') {
            if (!headSet) {
                head = buffer;
                headSet = true;
            }
            buffer[i] = '\0';
            hasValue = 1;
            value = buffer + i + 1;
            // The first '=' ends the scan, so "a.b=c.d" gives head "a", one sub "b" and value
            // "c.d".
            break;
        }
    }
    if (!headSet) {
        head = buffer;
    }
}

parsed_command::~parsed_command() {
    delete[] buffer;
}

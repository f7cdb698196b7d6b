/*
 * Passes debug text to one replaceable writer held in currentWriter, which starts as the
 * platform's own. The pointer is plain shared state without a lock.
 */
#include "platform/debug_output.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

void platformWriter(const char* text) {
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::size_t left = std::strlen(text);
    // write may take only part of the text, so the loop goes on after the bytes taken.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        // An error or a count of zero drops the rest, which keeps the loop from spinning.
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
#endif
}

DebugWriter currentWriter = platformWriter;

} // namespace

void debugOutput(const char* text) {
    if (text != nullptr) {
        currentWriter(text);
    }
}

DebugWriter setDebugWriter(DebugWriter writer) {
    DebugWriter previous = currentWriter;
    currentWriter = writer != nullptr ? writer : platformWriter;
    return previous;
}

} // namespace platform

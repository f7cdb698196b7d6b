// The platform debug output: one NUL-terminated 8-bit text per call, written as it is.
#pragma once

namespace platform {

// On Windows OutputDebugStringA; elsewhere the bytes of text on standard error, nothing added.
void debugOutput(const char* text);

// Where debugOutput writes; tests redirect it to read what a script reported. Returns the
// writer that was in place. Null restores the platform's own.
using DebugWriter = void (*)(const char* text);
DebugWriter setDebugWriter(DebugWriter writer);

} // namespace platform

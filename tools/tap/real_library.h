// The library the tap stands in for, loaded once and kept for the life of the process (a script
// object of it may live until the host ends).
#pragma once

#include <string>

class zarn_client_callback;

namespace script_tap {

using EntryPoint = zarn_client_callback* (*)(zarn_client_callback* host,
                                             const char* panelDirectory);

// Bytes every tap holds, so that a tap can tell a tap from a panel before it loads it.
extern const char tapMark[];

// Loads file and finds its load_zarn_client_script. Null, with error set in words, on failure.
EntryPoint loadRealLibrary(const std::string& file, std::string& error);

} // namespace script_tap

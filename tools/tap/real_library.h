// The library the tap stands in for, loaded once and kept for the life of the process (a script
// object of it may live until the host ends), and the file the tap itself was loaded from.
#pragma once

#include <string>

class zarn_client_callback;

namespace script_tap {

using EntryPoint = zarn_client_callback* (*)(zarn_client_callback* host,
                                             const char* panelDirectory);

// Loads file and finds its load_zarn_client_script. Null, with error set, on failure.
EntryPoint loadRealLibrary(const std::string& file, std::string& error);

// The file the library holding address was loaded from; empty when it cannot be told.
std::string libraryFileOf(const void* address);

// The whole content of a file. False, with error set, when it cannot be read.
bool readWholeFile(const std::string& file, std::string& content, std::string& error);

} // namespace script_tap

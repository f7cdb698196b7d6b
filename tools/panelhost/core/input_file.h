// Reading the files the emulator is given (a facility, a scenario, a layout): a regular file or
// nothing. A directory, a FIFO, a device or a socket is refused with what it is, before anything
// could block on it (capture/regular_file.h, which the capture reader shares).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "regular_file.h"

namespace panelhost {

// "a directory", "a FIFO (named pipe)", ... for anything that is not a regular file; "no such
// file" when nothing is there; empty for a regular file.
std::string notARegularFile(const std::filesystem::path& file);

// The whole file. On failure returns nothing and sets error to "FILE: what is wrong", with
// what names the kind of file ("the scenario file").
std::optional<std::string> readInputFile(const std::filesystem::path& file, const std::string& what,
                                         std::string& error);

// The same file read piece by piece, for a reader that keeps only what it is working on.
class InputStream {
public:
    // Opens a regular file as readInputFile does; false with error set as it sets it.
    bool open(const std::filesystem::path& file, const std::string& what, std::string& error);
    // Up to size bytes into buffer: the count read, 0 at the end, -1 with error set when the
    // file cannot be read.
    long read(char* buffer, std::size_t size, std::string& error);

private:
    std::string name_;
    capture::RegularFile file_;
};

// Empty for a directory that exists; else what the path is instead ("no such directory", "a
// regular file, not a directory").
std::string notADirectory(const std::filesystem::path& directory);

} // namespace panelhost

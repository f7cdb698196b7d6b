// Reading the files the emulator is given (a facility, a scenario, a layout): a regular file or
// nothing. A directory, a FIFO, a device or a socket is refused with what it is, before anything
// could block on it (capture/regular_file.h, which the capture reader shares).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace panelhost {

// "a directory", "a FIFO (named pipe)", ... for anything that is not a regular file; "no such
// file" when nothing is there; empty for a regular file.
std::string notARegularFile(const std::filesystem::path& file);

// The whole file. On failure returns nothing and sets error to "FILE: what is wrong", with
// what names the kind of file ("the scenario file").
std::optional<std::string> readInputFile(const std::filesystem::path& file, const std::string& what,
                                         std::string& error);

// Empty for a directory that exists; else what the path is instead ("no such directory", "a
// regular file, not a directory").
std::string notADirectory(const std::filesystem::path& directory);

} // namespace panelhost

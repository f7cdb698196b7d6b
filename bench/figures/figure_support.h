// What the figures share: temporary files, running a program with its output in a file (and
// what it cost the system), and numbers written for reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "temporary_file.h"

namespace figures {

using bench::TemporaryFile;

std::string readAll(const std::string& path);

struct RunResult {
    int status = -1; // the exit status; -1 when it could not start or did not exit
    std::chrono::duration<double> wall{0};
    std::uint64_t maxResidentKiB = 0; // the most memory it held at once
};

// Runs args (args[0] a path) with both output streams in logPath.
RunResult runProgram(const std::vector<std::string>& args, const std::string& logPath);

// 1234567 as "1 234 567".
std::string grouped(std::uint64_t n);

} // namespace figures

// Instruction counts by valgrind's callgrind: deterministic for a given build, so a figure of
// them does not depend on what else the machine runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "figure.h"

namespace figures {

// Runs command under callgrind, counting only inside the functions named by toggleCollect
// (each entry and exit of one toggles the counting, so a function named inside another one is
// left out of it). Returns the instructions counted; nothing, with error set, when the command
// fails or callgrind reports no total.
std::optional<std::uint64_t> countInstructions(const Context& context,
                                               const std::vector<std::string>& toggleCollect,
                                               const std::vector<std::string>& command,
                                               std::string& error);

} // namespace figures

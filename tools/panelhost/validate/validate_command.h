// panelhost validate LIBRARY [--panel-dir DIR] [--strictness 1..10] [--seed N] [--check NAME...]
// Runs the battery of named checks against a script library, each in a process of its own;
// exits 0 when every check passed, 1 when one failed, 2 on a usage error.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace panelhost {

// Registers "validate" and its options on the program's command line. After the parse, the
// function it returns runs the command and gives its exit status when "validate" was the
// subcommand given, and nothing otherwise. shippedLayouts: the layouts panelhost ships with, the
// panel directory of a library whose own folder holds none.
std::function<std::optional<int>()> addValidateCommand(CLI::App& program,
                                                       const std::string& shippedLayouts);

// A copy of the program that the validator started for one check (on Windows, which has no
// fork): runs that check and gives the process's exit status; nothing for any other command
// line.
std::optional<int> runCheckChild(int argc, char** argv);

} // namespace panelhost

// panelhost diff LIB_A LIB_B (--capture FILE | --seed N --events N) [--context N]
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace panelhost {

// Registers "diff" and its options on the program's command line; defaultPanelDirectory is
// where the layouts are when --panel-dir is not given. After the parse, the function it returns
// runs the command and gives its exit status when "diff" was the subcommand given, and nothing
// otherwise.
std::function<std::optional<int>()> addDiffCommand(CLI::App& program,
                                                   const std::string& defaultPanelDirectory);

} // namespace panelhost

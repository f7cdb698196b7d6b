// panelhost replay CAPTURE [LIBRARY] [--to-scenario FILE] [--context N]
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace panelhost {

// Registers "replay" and its options on the program's command line. After the parse, the
// function it returns runs the command and gives its exit status when "replay" was the
// subcommand given, and nothing otherwise.
// defaultPanelDirectory: where the layouts are when --panel-dir is not given.
std::function<std::optional<int>()> addReplayCommand(CLI::App& program,
                                                     const std::string& defaultPanelDirectory);

} // namespace panelhost

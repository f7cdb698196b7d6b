// The host's reading of a command text from the script: the command word and its fields, checked
// against the field list of that word, IW's flag and IR's option.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace panelhost {

struct HostCommand {
    std::string word;               // "PS", "TP", ...
    std::vector<std::string> texts; // the fields between apostrophes, in order
    std::vector<long long> numbers; // the number fields, in order
};

// Splits and checks one command. On failure returns nothing and sets error to what is wrong.
std::optional<HostCommand> parseHostCommand(const std::string& text, std::string& error);

} // namespace panelhost

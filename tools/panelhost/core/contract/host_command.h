// The grammar of a command text from the script: the command word and its fields, checked
// against the field list of that word, IW's flag and IR's option; and what a plain decimal is.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelhost {

struct HostCommand {
    std::string word;               // "PS", "TP", ...
    std::vector<std::string> texts; // the fields between apostrophes, in order
    std::vector<long long> numbers; // the number fields, in order
};

// Splits and checks one command. On failure returns nothing and sets error to what is wrong.
std::optional<HostCommand> parseHostCommand(const std::string& text, std::string& error);

// A plain decimal from min to max: an optional '-' and digits, no leading zero (but "0"), no
// "-0", no blank. Nothing for any other text.
std::optional<long long> parsePlainDecimal(std::string_view text, long long min = INT_MIN,
                                           long long max = INT_MAX);

} // namespace panelhost

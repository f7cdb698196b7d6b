// Reads a JSON text into a value, stricter than the parser alone: a key given twice in one
// object is refused with its field path (the parser would keep the last), and a syntax error is
// worded from the parser's position and reason, with the input it quotes cut and escaped.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace panelhost {

// On failure returns nothing and sets error to "FILE:LINE:COLUMN: not valid JSON: reason" or
// "FILE: FIELD: what".
std::optional<nlohmann::json> readJson(const std::string& text, const std::string& fileName,
                                       std::string& error);

} // namespace panelhost

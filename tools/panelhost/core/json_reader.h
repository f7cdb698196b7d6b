// Reads a JSON text into a value, stricter than the parser alone: a key given twice in one
// object is refused with its field path (the parser would keep the last), containers may nest
// only so deep, and a syntax error is worded from the parser's position and reason, with the
// input it quotes cut and escaped. A reader of the value that refuses a field asks for the line
// the field stands on afterwards. Time and memory are linear in the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace panelhost {

// Arrays and objects nest at most this deep; a deeper text is refused at the line where the
// container past the limit opens. No file the emulator reads needs a tenth of it.
constexpr std::size_t jsonDepthLimit = 64;

// On failure returns nothing and sets error to "FILE:LINE:COLUMN: not valid JSON: reason" or
// "FILE:LINE: FIELD: what".
std::optional<nlohmann::json> readJson(const std::string& text, const std::string& fileName,
                                       std::string& error);

// The line of a text that readJson read whole where the field of that path ("devices[1].name")
// begins, or where the nearest field that holds it does (the object of a missing field); 0 when
// the text cannot be read. Reads the text again, keeping only the open containers.
std::size_t jsonFieldLine(const std::string& text, std::string_view field);

} // namespace panelhost

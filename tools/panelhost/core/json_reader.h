// Reads a JSON text into a value, stricter than the parser alone: a key given twice in one
// object is refused with its field path (the parser would keep the last), and a syntax error is
// worded from the parser's position and reason, with the input it quotes cut and escaped. It
// keeps the line each value stands on, so that a reader of the value can name the line of a
// field it refuses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace panelhost {

// The line each value of a JSON text begins on, by its field path ("devices[1].name").
class JsonLines {
public:
    // The line of the field, or of the nearest field that holds it (a missing field's object).
    std::size_t lineOf(std::string_view path) const;

private:
    friend class JsonBuilder;
    std::unordered_map<std::string, std::size_t> lines_;
};

// On failure returns nothing and sets error to "FILE:LINE:COLUMN: not valid JSON: reason" or
// "FILE:LINE: FIELD: what". With lines, also notes the line of every value (which costs about as
// much as the reading itself: a reader asks for them once it has a field to name).
std::optional<nlohmann::json> readJson(const std::string& text, const std::string& fileName,
                                       std::string& error, JsonLines* lines = nullptr);

} // namespace panelhost

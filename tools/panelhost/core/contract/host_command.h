// The grammar of a command text from the script: the command word and its fields, checked
// against the word's row of the command table (command_table.h), IW's flag and IR's option; and
// what a plain decimal is.
#pragma once

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"

namespace panelhost {

// One well-formed command, its texts viewed in the text it was parsed from: valid while that
// text is.
class HostCommand {
public:
    const CommandRow& row() const { return *row_; }
    Word word() const { return row_->word; }
    std::string_view wordText() const { return row_->text; }
    int fieldCount() const { return count_; }

    // A field by its name; empty or 0 when the word has none, or it was left out.
    bool has(Field field) const {
        const int at = fieldPosition(*row_, field);
        return at >= 0 && at < count_;
    }
    std::string_view text(Field field) const {
        return has(field) ? fields_[fieldPosition(*row_, field)].text : std::string_view();
    }
    long long number(Field field) const {
        return has(field) ? fields_[fieldPosition(*row_, field)].number : 0;
    }

    std::string_view panel() const { return text(Field::Panel); }
    std::string_view control() const { return text(Field::Control); }
    std::string_view setting() const { return text(Field::Setting); }
    int device() const { return static_cast<int>(number(Field::Device)); }
    int first() const { return static_cast<int>(number(Field::First)); }
    int last() const { return static_cast<int>(number(Field::Last)); }
    int slot() const { return static_cast<int>(number(Field::Slot)); }

    // The field at a position, in the word's order.
    std::string_view textAt(int position) const { return fields_[position].text; }
    long long numberAt(int position) const { return fields_[position].number; }

private:
    friend std::optional<HostCommand> parseHostCommand(std::string_view text, std::string& error);
    struct Value {
        std::string_view text;
        long long number = 0;
    };
    const CommandRow* row_ = nullptr;
    std::array<Value, 4> fields_{};
    int count_ = 0;
};

// Splits and checks one command. On failure returns nothing and sets error to what is wrong.
std::optional<HostCommand> parseHostCommand(std::string_view text, std::string& error);

// A plain decimal from min to max: an optional '-' and digits, no leading zero (but "0"), no
// "-0", no blank. Nothing for any other text. Inline: every command and scenario line reads some.
inline std::optional<long long> parsePlainDecimal(std::string_view text, long long min = INT_MIN,
                                                  long long max = INT_MAX) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // Nineteen digits fit an unsigned long long whatever they are; more fit no long long.
    if (digits.empty() || digits.size() > 19 || (digits[0] == '0' && text.size() > 1)) {
        return std::nullopt;
    }
    unsigned long long magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    constexpr unsigned long long largest = LLONG_MAX;
    if (magnitude > largest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    // The magnitude of LLONG_MIN is no long long: negated as unsigned, it is.
    const long long value =
        negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

} // namespace panelhost

#include "host_command.h"

#include <climits>

namespace panelhost {

std::optional<long long> parsePlainDecimal(std::string_view text, long long min, long long max) {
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

std::optional<HostCommand> parseHostCommand(std::string_view text, std::string& error) {
    if (text.size() < 2) {
        error = "too short for a command word";
        return std::nullopt;
    }
    HostCommand command;
    command.row_ = findCommand(text.substr(0, 2));
    if (!command.row_) {
        error = "unknown command word '" + std::string(text.substr(0, 2)) + "'";
        return std::nullopt;
    }
    const CommandRow& row = *command.row_;
    const std::string word(row.text);
    auto fieldLabel = [](int n) { return "field " + std::to_string(n + 1); };

    std::size_t i = 2;
    int n = 0;
    while (i < text.size()) {
        if (text[i] != ' ') {
            error = "expected one blank before " + fieldLabel(n) + " at character " +
                    std::to_string(i + 1);
            return std::nullopt;
        }
        ++i;
        std::string_view value;
        bool quoted = false;
        if (i < text.size() && text[i] == '\'') {
            const auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos) {
                error = fieldLabel(n) + " has no closing apostrophe";
                return std::nullopt;
            }
            value = text.substr(i + 1, close - i - 1);
            quoted = true;
            i = close + 1;
        } else {
            const auto end = std::min(text.find(' ', i), text.size());
            value = text.substr(i, end - i);
            if (!parsePlainDecimal(value)) {
                error = fieldLabel(n) + " '" + std::string(value) +
                        "' is neither a text in apostrophes nor a plain decimal number";
                return std::nullopt;
            }
            i = end;
        }
        if (n >= row.fieldCount) {
            ++n; // counted for the message below
            continue;
        }
        const FieldRow& want = row.fields[static_cast<std::size_t>(n)];
        if (quoted != want.text && command.count_ >= 0) {
            error = fieldLabel(n) + " of " + word + " must be " +
                    (want.text ? "a text in apostrophes" : "a number without apostrophes");
            // A wrong count says more than a wrong kind: look at the count first.
            command.count_ = -1;
        }
        if (command.count_ >= 0) {
            command.fields_[static_cast<std::size_t>(n)] = {
                value, quoted ? 0 : parsePlainDecimal(value).value_or(0)};
        }
        ++n;
    }
    if (n < row.required || n > row.fieldCount) {
        error = word + " takes " +
                (row.required == row.fieldCount
                     ? std::to_string(row.required)
                     : std::to_string(row.required) + " or " + std::to_string(row.fieldCount)) +
                " fields, not " + std::to_string(n);
        return std::nullopt;
    }
    if (command.count_ < 0) {
        return std::nullopt; // the kind of a field is wrong; error says which
    }
    command.count_ = n;
    if (row.word == Word::IW && command.number(Field::Flag) != 0 &&
        command.number(Field::Flag) != 1) {
        error = "the flag of IW must be 0 or 1, not " + std::to_string(command.number(Field::Flag));
        return std::nullopt;
    }
    if (row.word == Word::IR && command.has(Field::Option) &&
        command.text(Field::Option) != "ADD") {
        error = "the option of IR must be 'ADD', not '" + std::string(command.text(Field::Option)) +
                "'";
        return std::nullopt;
    }
    return command;
}

} // namespace panelhost

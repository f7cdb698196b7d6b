#include "host_command.h"

#include <cstring>

namespace panelhost {
namespace {

// Field signature per word: T = text between apostrophes, N = decimal number; fields after '|'
// are optional.
struct Signature {
    const char* word;
    const char* fields;
};

constexpr Signature signatures[] = {
    {"PS", "TT|T"}, {"PI", "TT|T"}, {"PR", "T"},   {"TP", "TTT"}, {"TG", "TTT"},   {"CE", "TT"},
    {"CD", "TT"},   {"SD", "T"},    {"XI", "TT"},  {"RN", "NNN"}, {"IR", "NNN|T"}, {"IU", "N"},
    {"IP", "NNN"},  {"IW", "NTNN"}, {"ET", "N|N"}, {"AS", ""},
};

struct Field {
    bool text;
    std::string value;
};

} // namespace

std::optional<long long> parsePlainDecimal(std::string_view text, long long min, long long max) {
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    // Eighteen digits still fit a long long; min and max do the rest.
    if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && text.size() > 1)) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (digits.size() < text.size()) {
        value = -value;
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<HostCommand> parseHostCommand(const std::string& text, std::string& error) {
    if (text.size() < 2) {
        error = "too short for a command word";
        return std::nullopt;
    }
    HostCommand command;
    command.word = text.substr(0, 2);
    const Signature* signature = nullptr;
    for (const auto& s : signatures) {
        if (command.word == s.word) {
            signature = &s;
        }
    }
    if (!signature) {
        error = "unknown command word '" + command.word + "'";
        return std::nullopt;
    }

    std::vector<Field> fields;
    std::size_t i = 2;
    while (i < text.size()) {
        if (text[i] != ' ') {
            error = "expected one blank before field " + std::to_string(fields.size() + 1) +
                    " at character " + std::to_string(i + 1);
            return std::nullopt;
        }
        ++i;
        if (i < text.size() && text[i] == '\'') {
            auto close = text.find('\'', i + 1);
            if (close == std::string::npos) {
                error = "field " + std::to_string(fields.size() + 1) + " has no closing apostrophe";
                return std::nullopt;
            }
            fields.push_back({true, text.substr(i + 1, close - i - 1)});
            i = close + 1;
        } else {
            auto end = text.find(' ', i);
            std::string n = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (!parsePlainDecimal(n)) {
                error = "field " + std::to_string(fields.size() + 1) + " '" + n +
                        "' is neither a text in apostrophes nor a plain decimal number";
                return std::nullopt;
            }
            fields.push_back({false, n});
            i = end == std::string::npos ? text.size() : end;
        }
    }

    const char* expected = signature->fields;
    std::size_t required = std::strcspn(expected, "|");
    std::string kinds;
    for (const char* p = expected; *p; ++p) {
        if (*p != '|') {
            kinds += *p;
        }
    }
    if (fields.size() < required || fields.size() > kinds.size()) {
        error = command.word + " takes " +
                (required == kinds.size()
                     ? std::to_string(required)
                     : std::to_string(required) + " or " + std::to_string(kinds.size())) +
                " fields, not " + std::to_string(fields.size());
        return std::nullopt;
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
        bool wantText = kinds[k] == 'T';
        if (fields[k].text != wantText) {
            error = "field " + std::to_string(k + 1) + " of " + command.word + " must be " +
                    (wantText ? "a text in apostrophes" : "a number without apostrophes");
            return std::nullopt;
        }
        if (wantText) {
            command.texts.push_back(fields[k].value);
        } else {
            command.numbers.push_back(*parsePlainDecimal(fields[k].value));
        }
    }
    if (command.word == "IW" && command.numbers[2] != 0 && command.numbers[2] != 1) {
        error = "the flag of IW must be 0 or 1, not " + std::to_string(command.numbers[2]);
        return std::nullopt;
    }
    if (command.word == "IR" && !command.texts.empty() && command.texts[0] != "ADD") {
        error = "the option of IR must be 'ADD', not '" + command.texts[0] + "'";
        return std::nullopt;
    }
    return command;
}

} // namespace panelhost

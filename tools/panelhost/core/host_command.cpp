/*
 * Turns one command text into its word and two lists, one of texts and one of numbers. The fields
 * are first split without regard to the word, then their count and kinds are compared with the
 * word's signature, and last come the value rules of two words. The first fault ends the parse
 * with a message in error. As texts and numbers are kept apart, an index into either list counts
 * only the fields of that kind.
 */
#include "host_command.h"

#include <cstring>
#include <limits>

namespace panelhost {
namespace {

// Field signature per word: T = text between apostrophes, N = decimal number; fields after '|'
// are optional.
struct Signature {
    const char* word;
    const char* fields;
};

// "N|N" accepts one number or two, and an empty signature accepts the bare word only.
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
    // Each round takes one blank and one field. A second blank, or one at the end, leaves an empty
    // number field, which is refused below.
    while (i < text.size()) {
        if (text[i] != ' ') {
            error = "expected one blank before field " + std::to_string(fields.size() + 1) +
                    " at character " + std::to_string(i + 1);
            return std::nullopt;
        }
        ++i;
        if (i < text.size() && text[i] == '\'') {
            // A text may hold blanks and may be empty, but it ends at the next apostrophe, as
            // there is no escape.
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
            std::string digits = !n.empty() && n[0] == '-' ? n.substr(1) : n;
            // Allows one spelling per number, so 007, +5 and -0 are refused. The limit of ten
            // digits keeps stoll from overflowing; 2147483648 passes it and is caught by the range
            // test.
            bool plain = !digits.empty() && digits.size() <= 10 &&
                         digits.find_first_not_of("0123456789") == std::string::npos &&
                         (digits == "0" || digits[0] != '0') && n != "-0";
            long long v = plain ? std::stoll(n) : 0;
            if (!plain || v < std::numeric_limits<int>::min() ||
                v > std::numeric_limits<int>::max()) {
                error = "field " + std::to_string(fields.size() + 1) + " '" + n +
                        "' is neither a text in apostrophes nor a plain decimal number";
                return std::nullopt;
            }
            fields.push_back({false, n});
            i = end == std::string::npos ? text.size() : end;
        }
    }

    const char* expected = signature->fields;
    // The bar's position is the number of required fields, and the letters without it are the
    // maximum. For "TT|T" that is 2 and 3.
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
    // The count check above keeps k within kinds.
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
            command.numbers.push_back(std::stoll(fields[k].value));
        }
    }
    // The fields of IW are N, T, N, N, so numbers[2] is the fourth field. The signature check has
    // made sure that it exists.
    if (command.word == "IW" && command.numbers[2] != 0 && command.numbers[2] != 1) {
        error = "the flag of IW must be 0 or 1, not " + std::to_string(command.numbers[2]);
        return std::nullopt;
    }
    // texts is empty when the option was left out, which is allowed.
    if (command.word == "IR" && !command.texts.empty() && command.texts[0] != "ADD") {
        error = "the option of IR must be 'ADD', not '" + command.texts[0] + "'";
        return std::nullopt;
    }
    return command;
}

} // namespace panelhost

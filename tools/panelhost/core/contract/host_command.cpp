/*
 * Parses one command text into a HostCommand in a single pass, with the word's table row as the
 * grammar. The loop checks the syntax of each field and stores those that fit the row; the count,
 * the kinds and the two value rules of IW and IR are judged after it. A failure leaves its reason
 * in error and returns nothing. The result holds views into the caller's text, not copies.
 */
#include "host_command.h"

#include <climits>
#include <cstring>

namespace panelhost {

std::optional<HostCommand> parseHostCommand(std::string_view text, std::string& error) {
    if (text.size() < 2) {
        error = "too short for a command word";
        return std::nullopt;
    }
    HostCommand command;
    // Just the two characters are matched here. What follows them is left to the loop, so "SDX"
    // fails there with a blank expected before field 1 at character 3.
    command.row_ = findCommand(text.substr(0, 2));
    if (!command.row_) {
        error = "unknown command word '" + std::string(text.substr(0, 2)) + "'";
        return std::nullopt;
    }
    const CommandRow& row = *command.row_;
    auto word = [&row] { return std::string(row.text); };
    auto fieldLabel = [](int n) { return "field " + std::to_string(n + 1); };

    // The text is walked by pointers; a field is a view of it.
    const char* const start = text.data();
    const char* const end = start + text.size();
    const char* p = start + 2;
    int n = 0;
    bool kindsFit = true; // every field so far is of the kind its place takes
    while (p < end) {
        if (*p != ' ') {
            error = "expected one blank before " + fieldLabel(n) + " at character " +
                    std::to_string(p - start + 1);
            return std::nullopt;
        }
        // Exactly one blank is skipped. A second or a trailing blank leaves an empty unquoted
        // field, which parsePlainDecimal rejects.
        ++p;
        std::string_view value;
        long long number = 0;
        const bool quoted = p < end && *p == '\'';
        if (quoted) {
            // There is no escape: the next apostrophe ends the text, and '' is a valid empty one.
            const auto* close = static_cast<const char*>(std::memchr(p + 1, '\'', end - p - 1));
            if (close == nullptr) {
                error = fieldLabel(n) + " has no closing apostrophe";
                return std::nullopt;
            }
            value = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
            p = close + 1;
        } else {
            const auto* blank = static_cast<const char*>(std::memchr(p, ' ', end - p));
            const char* fieldEnd = blank != nullptr ? blank : end;
            value = std::string_view(p, static_cast<std::size_t>(fieldEnd - p));
            // The default limits are those of int, so the casts in device(), first(), last() and
            // slot() lose nothing.
            const auto decimal = parsePlainDecimal(value);
            if (!decimal) {
                error = fieldLabel(n) + " '" + std::string(value) +
                        "' is neither a text in apostrophes nor a plain decimal number";
                return std::nullopt;
            }
            number = *decimal;
            p = fieldEnd;
        }
        // Surplus fields are still checked for syntax but not stored, since fields_ has room for
        // four.
        if (n < row.fieldCount && kindsFit) {
            if (quoted != row.fields[static_cast<std::size_t>(n)].text) {
                error = fieldLabel(n) + " of " + word() + " must be " +
                        (quoted ? "a number without apostrophes" : "a text in apostrophes");
                // A wrong count says more than a wrong kind: look at the count first.
                kindsFit = false;
            } else {
                command.fields_[static_cast<std::size_t>(n)] = {value, number};
            }
        }
        ++n; // past the word's fields, counted for the message below
    }
    // Overwrites an earlier error about a kind, so the count is what gets reported when both are
    // wrong.
    if (n < row.required || n > row.fieldCount) {
        error = word() + " takes " +
                (row.required == row.fieldCount
                     ? std::to_string(row.required)
                     : std::to_string(row.required) + " or " + std::to_string(row.fieldCount)) +
                " fields, not " + std::to_string(n);
        return std::nullopt;
    }
    if (!kindsFit) {
        return std::nullopt; // the kind of a field is wrong; error says which
    }
    // Must be set before the checks below: has() compares with count_, and at 0 every number would
    // read as 0, letting an IW flag of 2 through.
    command.count_ = n;
    if (row.word == Word::IW && command.number(Field::Flag) != 0 &&
        command.number(Field::Flag) != 1) {
        error = "the flag of IW must be 0 or 1, not " + std::to_string(command.number(Field::Flag));
        return std::nullopt;
    }
    // The option may be left out; without has() its empty text would be refused for not being
    // "ADD".
    if (row.word == Word::IR && command.has(Field::Option) &&
        command.text(Field::Option) != "ADD") {
        error = "the option of IR must be 'ADD', not '" + std::string(command.text(Field::Option)) +
                "'";
        return std::nullopt;
    }
    return command;
}

} // namespace panelhost

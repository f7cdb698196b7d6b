/*
 * Builds the CLI11 validators for number options, each answering with an empty string to accept or
 * a message to refuse. Seconds go through a strict check of their spelling before they are
 * converted and compared with the range, while whole numbers are left to parsePlainDecimal. The
 * range's wording is made once per validator and captured by value, because the validator outlives
 * the call that built it.
 */
#include "option_values.h"

#include <charconv>
#include <cstdio>

#include "host_command.h"
#include "quote.h"

namespace panelhost {
namespace {

std::string number(double value) {
    // %.10g writes 0.5 as "0.5" and 60 as "60", with no trailing zeros. Ten digits with sign,
    // point and exponent fit well within the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Gives 0 when i is at or past the end, so callers may pass the position after a point or an
// exponent sign unchecked.
std::size_t digitsAt(const std::string& text, std::size_t i) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '9') {
        ++n;
    }
    return n;
}

// Digits, an optional fraction, an optional exponent: what from_chars reads, without its sign,
// its bare points, NaN and infinities.
bool decimalFraction(const std::string& text) {
    // In "1.5e3" i goes from 1 to 3 to 5, the text's size, so it is accepted. "2s" stops at 1 and
    // is refused, as are ".5", "1." and "1e", which lack digits where some are required.
    std::size_t i = digitsAt(text, 0);
    if (i == 0) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = digitsAt(text, i + 1);
        if (fraction == 0) {
            return false;
        }
        i += 1 + fraction;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponent = digitsAt(text, i);
        if (exponent == 0) {
            return false;
        }
        i += exponent;
    }
    return i == text.size();
}

std::optional<double> decimal(const std::string& text) {
    if (!decimalFraction(text)) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The spelling alone doesn't bound the value: "1e999" is well formed but too large for a
    // double, and from_chars reports that here.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

CLI::Validator secondsIn(double min, double max) {
    const std::string range = "a number of seconds from " + number(min) + " to " + number(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            const auto value = decimal(text);
            // Both ends of the range are accepted.
            if (value && *value >= min && *value <= max) {
                return {};
            }
            return printable(text, 40) + " is not " + range;
        },
        "SECONDS");
}

CLI::Validator wholeIn(long long min, long long max) {
    const std::string range =
        "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            if (parsePlainDecimal(text, min, max)) {
                return {};
            }
            return printable(text, 40) + " is not " + range;
        },
        "");
}

} // namespace panelhost

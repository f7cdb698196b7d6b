#include "option_values.h"

#include <cstdio>
#include <cstdlib>

#include "host_command.h"
#include "quote.h"

namespace panelhost {
namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::size_t digitsAt(const std::string& text, std::size_t i) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '9') {
        ++n;
    }
    return n;
}

// Digits, an optional fraction, an optional exponent: what strtod reads, without its signs,
// blanks, hexadecimal forms, NaN and infinities.
bool decimalFraction(const std::string& text) {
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

} // namespace

std::optional<double> secondsOption(const std::string& option, const std::string& text, double min,
                                    double max, std::string& error) {
    const double value = decimalFraction(text) ? std::strtod(text.c_str(), nullptr) : -1;
    if (!(value >= min && value <= max)) {
        error = option + " " + printable(text, 40) + ": expected a number of seconds from " +
                number(min) + " to " + number(max);
        return std::nullopt;
    }
    return value;
}

std::optional<long long> wholeOption(const std::string& option, const std::string& text,
                                     long long min, long long max, std::string& error) {
    const auto value = parsePlainDecimal(text, min, max);
    if (!value) {
        error = option + " " + printable(text, 40) + ": expected a whole number from " +
                std::to_string(min) + " to " + std::to_string(max);
    }
    return value;
}

} // namespace panelhost

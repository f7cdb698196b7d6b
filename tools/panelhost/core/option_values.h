// The number options of the command lines, read alike and range-checked: a plain decimal, or
// for seconds a decimal fraction; never NaN, an infinity or a value out of range. A message
// names the option, what it was given and what it takes.
#pragma once

#include <optional>
#include <string>

namespace panelhost {

// Seconds from min to max: digits with an optional fraction and exponent ("2", "0.5", "1e3").
std::optional<double> secondsOption(const std::string& option, const std::string& text, double min,
                                    double max, std::string& error);

// A whole number from min to max.
std::optional<long long> wholeOption(const std::string& option, const std::string& text,
                                     long long min, long long max, std::string& error);

} // namespace panelhost

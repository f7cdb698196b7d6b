// The number options of the command lines, checked alike by CLI11 validators: a plain decimal,
// or for seconds a decimal fraction; never NaN, an infinity, a sign or a value out of range
// (CLI11's own range check lets NaN through). A refusal names what was given and what the
// option takes: "--strictness: 11 is not a whole number from 1 to 10".
#pragma once

#include <CLI/CLI.hpp>

namespace panelhost {

// Seconds from min to max: digits with an optional fraction and exponent ("2", "0.5", "1e3").
CLI::Validator secondsIn(double min, double max);

// A plain decimal whole number from min to max (a minus the only sign, no leading zeros).
CLI::Validator wholeIn(long long min, long long max);

} // namespace panelhost

/*
 * Turns finished check results into text for the console and into a JUnit XML report, without
 * changing them. The console gets a header, a block for each check and a summary, while
 * junitReport builds the XML in memory and writeJUnit puts it in a file. Both outputs word a
 * finding through describeFailure, so they agree, and failsTheRun decides whether a warning counts
 * as a failure in the XML. Text placed in the XML from options and results goes through xml first.
 */
#include "runner/report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "quote.h"

namespace panelhost::validate {
namespace {

// These two limits apply to the console alone; the JUnit report carries the whole of
// result.output.
constexpr std::size_t outputLinesShown = 12;
constexpr std::size_t outputLineShown = 300;

// Formats in a stream of its own, so that the precision and the fixed flag do not stick to the
// caller's stream.
std::string fixed(double value, int digits) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

// Times under 10 ms keep two decimals, longer ones none: 1234 becomes "1.23 ms" and 12345 becomes
// "12 ms".
std::string millis(std::int64_t micros) {
    return fixed(static_cast<double>(micros) / 1000.0, micros < 10000 ? 2 : 0) + " ms";
}

// A negative event means that none had begun, and then what is left out. Event 7 with the
// description "open" gives "event 7 (open)".
std::string eventText(std::int64_t event, const std::string& what) {
    if (event < 0) {
        return "before the first event";
    }
    return "event " + std::to_string(event) + (what.empty() ? "" : " (" + what + ")");
}

// The switch has no default, so a compiler can warn about a status without a word; the final
// return covers a value outside the enum.
const char* statusWord(CheckResult::Status status) {
    switch (status) {
    case CheckResult::Status::Passed:
        return "PASS";
    case CheckResult::Status::Warned:
        return "WARN";
    case CheckResult::Status::Failed:
        return "FAIL";
    case CheckResult::Status::Skipped:
        return "SKIP";
    }
    return "?";
}

// Picks the event count out of the free-text notes by the substring " events", leading space
// included. The first match wins, and the result is empty when there is none, so rewording that
// note would drop it from the console line.
std::string eventsNote(const CheckResult& result) {
    for (const std::string& note : result.notes) {
        if (note.find(" events") != std::string::npos) {
            return note;
        }
    }
    return {};
}

std::vector<std::string> lastLines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    // The size test must come first, as with fewer lines than count the end of the erased range
    // would lie before the beginning. With 20 lines and a count of 12, the first 8 go.
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

// XML 1.0 text: markup escaped, control characters and broken UTF-8 replaced.
std::string xml(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Each continue here moves on to the next byte of the text; other bytes leave the switch
        // and are checked below.
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += "&quot;";
            continue;
        default:
            break;
        }
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // The lead byte gives the sequence length: 0xC3 means 2, 0xE2 means 3 and 0xF0 means 4.
        // Bytes from 0x80 to 0xC1 cannot start a sequence and get 0. Those from 0xF5 up come out
        // as 3 here and are turned down by the next line.
        const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The length is checked against the end of the text before the loop reads the continuation
        // bytes, each of which must have 10 as its top bits.
        bool valid = length > 0 && i + length <= text.size() && c < 0xF5;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        // Only the current byte is replaced, and the scan resumes at the next one, so readable
        // text after a broken lead byte survives. A text cut off after 0xE2 0x82 ends in two
        // question marks.
        if (!valid) {
            out += '?';
            continue;
        }
        out.append(text, i, length);
        // The loop's own increment adds the last step, so a 3-byte character moves i by 2 here.
        i += length - 1;
    }
    return out;
}

} // namespace

bool failsTheRun(const CheckResult& result, const Options& options) {
    return result.status == CheckResult::Status::Failed ||
           (options.strictWarnings && result.status == CheckResult::Status::Warned);
}

void printHeader(std::ostream& out, const Options& options) {
    out << "panelhost validate " << options.library << "\n"
        << "  panel directory " << (options.panelDir.empty() ? "(empty)" : options.panelDir)
        << ", strictness " << options.strictness << ", seed " << options.seed << ", up to "
        << options.jobs << (options.jobs == 1 ? " check" : " checks") << " at a time\n\n";
}

// Builds one line without a line feed, which the callers add. A finding tied to an event reads
// like "name: seed 5, event 7 (open): message [rule]".
std::string describeFailure(const CheckResult& result, const Failure& failure,
                            const Options& options) {
    std::string line = std::string(result.definition->name) + ": ";
    const bool breaksRule = failure.kind == FailureKind::Rule;
    // A rule broken outside any event needs no seed or position, so it gets the short form with
    // the rule in parentheses. A crash or timeout before the first event still takes the long
    // form.
    if (failure.event < 0 && failure.what.empty() && breaksRule) {
        return line + failure.message + " (" + failure.type() + ")";
    }
    line += "seed " + std::to_string(options.seed) + ", " + eventText(failure.event, failure.what) +
            ": " + failure.message;
    // The rule is named only when it differs from the check's name, which already starts the line.
    if (breaksRule && failure.type() != result.definition->name) {
        line += " [" + failure.type() + "]";
    }
    return line;
}

// std::left stays set on a stream, so std::right follows the name at once; the width of the
// seconds below relies on it. Names longer than 18 characters are not cut, they push the columns
// right.
void printResult(std::ostream& out, const CheckResult& result, const Options& options) {
    out << statusWord(result.status) << "  " << std::left << std::setw(18)
        << result.definition->name << std::right;
    if (result.status == CheckResult::Status::Skipped) {
        out << "  " << result.skipReason << "\n";
        return;
    }
    out << std::setw(8) << fixed(result.seconds, 2) << " s";
    const std::string events = eventsNote(result);
    if (!events.empty()) {
        out << "  " << events;
    }
    if (!result.slowest.empty()) {
        // Relies on slowest being sorted with the longest call first.
        const SlowCall& slow = result.slowest.front();
        out << ", slowest " << millis(slow.micros) << " at " << eventText(slow.event, slow.what);
    }
    out << "\n";
    for (const Failure& failure : result.failures) {
        out << "      " << describeFailure(result, failure, options) << "\n";
    }
    for (const Failure& warning : result.warnings) {
        out << "      warning: " << describeFailure(result, warning, options) << "\n";
    }
    if (result.status == CheckResult::Status::Failed ||
        result.status == CheckResult::Status::Warned) {
        const auto lines = lastLines(result.output, outputLinesShown);
        if (!lines.empty()) {
            out << "      output of the check's process (last lines):\n";
            for (const std::string& line : lines) {
                // What the library wrote may hold anything; the terminal gets it escaped.
                out << "      | " << printable(line, outputLineShown) << "\n";
            }
        }
        // Repeats the options of this run, narrowed to the one check, so that the same seed and
        // strictness apply. The timeout is kept in milliseconds and printed in seconds, 1500 as
        // "1.5", and is left out when it is zero.
        out << "      rerun: panelhost validate " << options.library;
        if (!options.panelDir.empty()) {
            out << " --panel-dir " << options.panelDir;
        }
        out << " --strictness " << options.strictness << " --seed " << options.seed;
        if (options.timeout.count() > 0) {
            out << " --timeout " << fixed(options.timeout.count() / 1000.0, 1);
        }
        out << " --check " << result.definition->name << "\n";
    }
}

void printSummary(std::ostream& out, const std::vector<CheckResult>& results,
                  const Options& options, std::size_t mostRunning) {
    // Pairs a call with its check, since a SlowCall does not say which check made it. The pointer
    // refers into results, which outlives this list.
    struct Slow {
        const CheckResult* result;
        SlowCall call;
    };
    std::vector<Slow> slow;
    int passed = 0;
    int warned = 0;
    int failed = 0;
    int skipped = 0;
    for (const CheckResult& result : results) {
        passed += result.status == CheckResult::Status::Passed;
        warned += result.status == CheckResult::Status::Warned;
        failed += result.status == CheckResult::Status::Failed;
        skipped += result.status == CheckResult::Status::Skipped;
        for (const SlowCall& call : result.slowest) {
            slow.push_back({&result, call});
        }
    }
    // Merges the lists of all checks, longest first, so one check may fill all five places shown.
    // Calls of equal length come in no fixed order.
    std::sort(slow.begin(), slow.end(),
              [](const Slow& a, const Slow& b) { return a.call.micros > b.call.micros; });
    if (!slow.empty()) {
        out << "\nSlowest calls:\n";
        for (std::size_t i = 0; i < slow.size() && i < 5; ++i) {
            out << "  " << std::setw(9) << millis(slow[i].call.micros) << "  "
                << slow[i].result->definition->name << ", "
                << eventText(slow[i].call.event, slow[i].call.what) << "\n";
        }
    }
    out << "\nat most " << mostRunning << (mostRunning == 1 ? " check" : " checks")
        << " ran at once\n"
        << results.size() << " checks: " << passed << " passed, " << warned << " with warnings"
        << (warned > 0 && options.strictWarnings ? " (failing the run)" : "") << ", " << failed
        << " failed, " << skipped << " skipped; strictness " << options.strictness << ", seed "
        << options.seed << "\n";
}

std::string junitReport(const std::vector<CheckResult>& results, const Options& options) {
    int failures = 0;
    int skipped = 0;
    int warned = 0;
    double total = 0;
    for (const CheckResult& result : results) {
        // Counted with the same test that writes the failure elements below, so the totals match
        // them. A warned check counts here only under strict warnings.
        failures += failsTheRun(result, options);
        skipped += result.status == CheckResult::Status::Skipped;
        warned += result.status == CheckResult::Status::Warned;
        // The sum of the checks' own times, which can exceed the elapsed time when several run at
        // once.
        total += result.seconds;
    }
    std::ostringstream out;
    // Crashes and timeouts are counted as failures, so errors stays 0. There is one suite, so both
    // levels carry the same totals.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites name=\"panelhost validate\" tests=\"" << results.size() << "\" failures=\""
        << failures << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << fixed(total, 3)
        << "\">\n"
        << "  <testsuite name=\"validate\" tests=\"" << results.size() << "\" failures=\""
        << failures << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << fixed(total, 3)
        << "\">\n"
        << "    <properties>\n"
        << "      <property name=\"library\" value=\"" << xml(options.library) << "\"/>\n"
        << "      <property name=\"panel-dir\" value=\"" << xml(options.panelDir) << "\"/>\n"
        << "      <property name=\"strictness\" value=\"" << options.strictness << "\"/>\n"
        << "      <property name=\"seed\" value=\"" << options.seed << "\"/>\n"
        << "      <property name=\"warnings\" value=\"" << warned << "\"/>\n"
        << "      <property name=\"strict-warnings\" value=\""
        << (options.strictWarnings ? "yes" : "no") << "\"/>\n"
        << "    </properties>\n";
    for (const CheckResult& result : results) {
        out << "    <testcase classname=\"panelhost.validate\" name=\""
            << xml(result.definition->name) << "\" time=\"" << fixed(result.seconds, 3) << "\"";
        // A warned or failed check takes the long form even if it printed nothing.
        if (result.status == CheckResult::Status::Passed && result.output.empty() &&
            result.warnings.empty()) {
            out << "/>\n";
            continue;
        }
        out << ">\n";
        if (result.status == CheckResult::Status::Skipped) {
            out << "      <skipped message=\"" << xml(result.skipReason) << "\"/>\n";
        }
        std::string warnings;
        for (const Failure& warning : result.warnings) {
            warnings += "warning: " + describeFailure(result, warning, options) + "\n";
        }
        if (failsTheRun(result, options)) {
            // The failures, or with --strict-warnings the warnings that fail the run.
            const bool failed = !result.failures.empty();
            // A result that fails the run must hold at least one failure or warning, because
            // front() on an empty vector is undefined.
            const Failure& first = failed ? result.failures.front() : result.warnings.front();
            std::string details;
            for (const Failure& failure : result.failures) {
                details += describeFailure(result, failure, options) + "\n";
            }
            // One element stands for the whole check: the first finding is its message, and the
            // body lists all failures and then the warnings.
            out << "      <failure type=\"" << xml(first.type()) << "\" message=\""
                << xml((failed ? "" : "warning: ") + describeFailure(result, first, options))
                << "\">" << xml(details + warnings) << "</failure>\n";
        }
        if (!result.output.empty()) {
            out << "      <system-out>" << xml(result.output) << "</system-out>\n";
        }
        // Warnings are written here even when they do not fail the run, so that a passing test
        // case still shows them.
        if (!warnings.empty()) {
            out << "      <system-err>" << xml(warnings) << "</system-err>\n";
        }
        out << "    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
    return out.str();
}

bool writeJUnit(const std::string& file, const std::vector<CheckResult>& results,
                const Options& options, std::string& error) {
    // Binary mode keeps the line feeds as they are on Windows, and an existing report is
    // overwritten.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = file + ": cannot open for writing";
        return false;
    }
    out << junitReport(results, options);
    // Closing flushes what is still buffered, so the test after it also catches a write that fails
    // late, as on a full disk. A partial file may then remain.
    out.close();
    if (!out) {
        error = file + ": cannot write the report";
        return false;
    }
    return true;
}

} // namespace panelhost::validate

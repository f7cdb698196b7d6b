// Time and the most memory held, at 10^3 to 10^6 events, for the panel alone (panel_driver), a
// scenario of that many revertives (panelhost --quiet) and diff of two builds over that many
// random events: one run each, by the wall clock, so the times move with the machine's load.
#include <cmath>
#include <cstdio>
#include <optional>

#include "figure.h"
#include "figure_support.h"
#include "revertive_scenario.h"

namespace figures {
namespace {

struct Measured {
    double seconds = 0;
    double megabytes = 0;
};

// One run, with the program's output kept out of the table. The log is removed on return, so a
// failure copies its text into error.
std::optional<Measured> measure(const std::vector<std::string>& args, std::string& error) {
    const TemporaryFile log("scaling_figure.log");
    const RunResult run = runProgram(args, log.path());
    if (run.status != 0) {
        error =
            args.front() + " failed (" +
            (run.status < 0 ? std::string("did not run") : "exit " + std::to_string(run.status)) +
            "):\n" + readAll(log.path());
        return std::nullopt;
    }
    return Measured{run.wall.count(), static_cast<double>(run.maxResidentKiB) / 1024.0};
}

// The widths make a cell 19 characters, which keeps the columns aligned: 1.5 s and 20 MB give "
// 1.500 s   20.0 MB". Larger values widen it.
std::string cell(const Measured& m) {
    char text[48];
    std::snprintf(text, sizeof text, "%7.3f s %6.1f MB", m.seconds, m.megabytes);
    return text;
}

// Later over earlier: 0.2 s growing to 1.8 s prints "time x9.0". For ten times the events, about
// x10 means linear growth, and a fixed start-up cost pulls the ratio below that.
std::string growth(const Measured& from, const Measured& to) {
    char text[48];
    std::snprintf(text, sizeof text, "time x%.1f, memory x%.1f", to.seconds / from.seconds,
                  to.megabytes / from.megabytes);
    return text;
}

} // namespace

// Measures three programs at each of four sizes and prints a row per size. The first failure ends
// the figure, leaving the rows already printed.
bool printScalingFigure(const Context& context, std::ostream& out, std::string& error) {
    const char* names[] = {"the panel", "a scenario", "diff"};
    out << "  events     the panel alone        a scenario (--quiet)   diff of two builds\n";
    std::vector<Measured> previous, last;
    for (long long events = 1000; events <= 1000000; events *= 10) {
        // Declared inside the loop so that each size gets its own file, which lasts until that
        // size's runs are over.
        const TemporaryFile scenario("scaling_figure.scn");
        if (scenario.path().empty() ||
            !writeRevertiveScenario(scenario.path(), static_cast<std::size_t>(events))) {
            error = "cannot write the scenario";
            return false;
        }
        const std::string n = std::to_string(events);
        // The order sets the columns: it must match the heading, the names above and the row
        // indexes below.
        const std::vector<std::vector<std::string>> runs = {
            {context.panelDriver, context.panelLibrary, n},
            {context.panelhost, "--quiet", "--library", context.panelLibrary, "--panel-dir",
             context.layoutDir, "--scenario", scenario.path()},
            {context.panelhost, "diff", context.panelLibrary, context.panelLibrary, "--panel-dir",
             context.layoutDir, "--seed", "1", "--events", n},
        };
        std::vector<Measured> row;
        for (const auto& args : runs) {
            const auto m = measure(args, error);
            if (!m) {
                return false;
            }
            row.push_back(*m);
        }
        char label[16];
        // Rounded, because a logarithm that came out just under 3 would be cut to 2 by a plain
        // cast.
        std::snprintf(label, sizeof label, "10^%d",
                      static_cast<int>(std::lround(std::log10(events))));
        out << "  " << label << "      " << cell(row[0]) << "   " << cell(row[1]) << "   "
            << cell(row[2]) << "\n"
            << std::flush;
        // Shifts the rows by one, so that after the loop previous holds 10^5 and last holds 10^6,
        // the pair compared below. Both then have one entry per program, so one index serves both.
        previous = last;
        last = row;
    }
    out << "  from 10^5 to 10^6 events:\n";
    for (std::size_t i = 0; i < last.size(); ++i) {
        out << "    " << names[i] << ": " << growth(previous[i], last[i]) << "\n";
    }
    return true;
}

} // namespace figures

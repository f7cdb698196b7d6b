// The measured figures of ./panel bench, one entry each: a new figure is a function of its own
// file and one line in the table below.
//   bench_figures [NAME...]   print the named figures, or all of them
//   bench_figures --list      name them
#include <CLI/CLI.hpp>

#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "figure.h"
#include "panel_version.h"

namespace {

// When and where the figures are measured, for a record of them: the wall times depend on both.
std::string stamp() {
    // gmtime, not localtime, because the format string writes UTC as fixed text.
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::string model;
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The file repeats the model for each processor, so the loop ends at the first one found.
    // Where no line starts with "model name", model stays empty and the stamp leaves it out.
    for (std::string line; model.empty() && std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 2);
        }
    }
    std::string load;
    // Extraction stops at the first space, so this takes only the first field, the one-minute
    // average.
    std::ifstream("/proc/loadavg") >> load;
    return "measured " + std::string(when) + ", release " + PANEL_VERSION + ", on " +
           std::to_string(std::thread::hardware_concurrency()) + " cores" +
           (model.empty() ? "" : " (" + model + ")") +
           (load.empty() ? "" : ", load average " + load);
}

// The order here is the order of --list and of a run without names. The first string is what the
// command line must match exactly; the title is printed above the figure's lines.
const figures::Figure allFigures[] = {
    {"startup", "start-up and tear-down against the copy-only floor (callgrind)",
     figures::printStartupFigure},
    {"emulator",
     "the emulator against the panel it hosts, per revertive of a shown slot (callgrind)",
     figures::printEmulatorFigure},
    {"scaling", "time and the most memory held by events (wall clock, one run each)",
     figures::printScalingFigure},
    {"readers",
     "the readers of the tools' files: time and the most memory held by input size (wall clock, "
     "one run each)",
     figures::printReadersFigure},
};

// The pointer goes into the static table, so callers may keep it; null means that no entry has the
// name.
const figures::Figure* find(const std::string& name) {
    for (const figures::Figure& figure : allFigures) {
        if (name == figure.name) {
            return &figure;
        }
    }
    return nullptr;
}

} // namespace

// Exits 0 when every chosen figure was printed, 1 when at least one failed, and 2 for an unknown
// name.
int main(int argc, char** argv) {
    CLI::App app{"The measured figures of ./panel bench."};
    std::vector<std::string> names;
    bool list = false;
    app.add_option("names", names, "the figures to print (all without a name)");
    app.add_flag("--list", list, "name the figures and stop");
    // This macro returns from main itself, on --help as well as on arguments it cannot parse.
    CLI11_PARSE(app, argc, argv);

    // Tested before the names are looked up, so --list succeeds even beside an unknown name.
    if (list) {
        for (const figures::Figure& figure : allFigures) {
            std::cout << figure.name << "  " << figure.title << "\n";
        }
        return 0;
    }
    std::vector<const figures::Figure*> chosen;
    // All names are resolved before anything is measured, so a misspelt last name does not cost
    // the runs before it. Figures keep the order given, and a name given twice is measured twice.
    for (const std::string& name : names) {
        const figures::Figure* figure = find(name);
        if (figure == nullptr) {
            std::cerr << "bench_figures: no figure named " << name << " (see --list)\n";
            return 2;
        }
        chosen.push_back(figure);
    }
    if (chosen.empty()) {
        for (const figures::Figure& figure : allFigures) {
            chosen.push_back(&figure);
        }
    }

    // Filled by position: these must stay in the order of Context's fields. All of them are
    // strings, so a swapped pair would still compile.
    const figures::Context context{
        FIGURES_VALGRIND,      FIGURES_STARTUP_PROBE,   FIGURES_PANEL_LIBRARY,
        FIGURES_FLOOR_LIBRARY, FIGURES_STARTUP_CAPTURE, FIGURES_PANELHOST,
        FIGURES_LAYOUT_DIR,    FIGURES_PANEL_DRIVER,    FIGURES_READER_DRIVER};
    std::cout << stamp() << "\n";
    int failures = 0;
    for (const figures::Figure* figure : chosen) {
        // Flushed so that the title shows while the measurement, which may be long, is still
        // running.
        std::cout << figure->title << "\n" << std::flush;
        std::string error;
        // A failed figure does not stop the later ones. It may already have printed some of its
        // lines, as the readers' table goes out row by row.
        if (!figure->print(context, std::cout, error)) {
            std::cerr << "bench_figures: " << figure->name << ": " << error << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

#include "diff_command.h"

#include <climits>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "capture_events.h"
#include "capture_reader.h"
#include "diff.h"
#include "emulated_host.h"
#include "facility.h"
#include "option_values.h"
#include "script_library.h"
#include "storm_diff.h"

namespace panelhost {
namespace {

struct Arguments {
    std::string libraryA;
    std::string libraryB;
    std::string captureFile;
    std::string facilityFile;
    std::string panelDir;
    std::uint64_t seed = 1;
    int events = 5000;
    std::size_t context = 5;
    std::string facilityOut;
    std::string scenarioOut;
    bool noShortening = false;
};

// Writes the text to the file; false, after saying why, when it cannot.
bool writeFile(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "panelhost diff: " << file << ": cannot be written\n";
        return false;
    }
    return true;
}

int diff(const Arguments& arguments) {
    const std::string& libraryA = arguments.libraryA;
    const std::string& libraryB = arguments.libraryB;
    const std::string& captureFile = arguments.captureFile;
    const std::string& facilityFile = arguments.facilityFile;
    const std::string& panelDir = arguments.panelDir;
    const int events = arguments.events;
    const std::size_t context = arguments.context;
    std::string error;
    // Each build in a loader namespace of its own, so that each binds its own dependencies.
    if (const char* shared = ScriptLibrary::noOwnNamespace()) {
        std::cerr << "panelhost diff: note: " << shared << "\n";
    }
    const auto a = ScriptLibrary::open(libraryA, error, LoaderNamespace::Own);
    const auto b = a ? ScriptLibrary::open(libraryB, error, LoaderNamespace::Own) : nullptr;
    if (!a || !b) {
        std::cerr << "panelhost diff: " << error << "\n";
        return 2;
    }

    DiffOutcome outcome;
    std::string source;
    if (!captureFile.empty()) {
        capture::CaptureReader reader;
        capture::EventReader eventReader(reader);
        if (reader.open(captureFile)) {
            outcome = diffFromCapture(eventReader, *a, *b, context);
        }
        const std::string& refused = reader.failed() ? reader.error() : outcome.captureError;
        if (!outcome.difference && !refused.empty()) {
            std::cerr << "panelhost diff: " << refused << "\n";
            return 2;
        }
        if (!outcome.captureEndedWhy.empty()) {
            std::cerr << "panelhost diff: " << reader.file()
                      << ": the capture ends early: " << outcome.captureEndedWhy << "\n";
        }
        source = reader.file();
    } else {
        Facility facility = defaultFacility();
        if (!facilityFile.empty()) {
            auto loaded = loadFacility(facilityFile, error);
            if (!loaded) {
                std::cerr << "panelhost diff: " << error << "\n";
                return 2;
            }
            facility = std::move(*loaded);
        }
        StormDiffOptions options;
        options.libraryA = libraryA;
        options.libraryB = libraryB;
        options.facility = std::move(facility);
        options.varyFacility = facilityFile.empty();
        options.panelDirectory = panelDir;
        options.seed = arguments.seed;
        options.events = events;
        options.contextCalls = context;
        options.shorten = !arguments.noShortening;
        const StormDiffOutcome storms = diffFromStorms(*a, *b, options);
        outcome = storms.outcome;
        source = std::to_string(storms.eventsMade) + " random events of seed " +
                 std::to_string(arguments.seed) + " (" + std::to_string(storms.stretches) +
                 " stretches)";
        bool written = true;
        if (!arguments.facilityOut.empty() && storms.host) {
            // The scenario runs with the facility of the stretch it comes from.
            const Facility& drawn =
                storms.shortened ? storms.shortened->host.facility : storms.host->facility;
            written = writeFile(arguments.facilityOut, facilityToJson(drawn));
        }
        if (!arguments.scenarioOut.empty() && storms.shortened) {
            written = writeFile(arguments.scenarioOut, storms.shortened->scenario) && written;
        }
        if (outcome.difference) {
            printDifference(std::cout, libraryA, libraryB, *outcome.difference);
            printStormDiff(std::cout, storms);
            return written ? 1 : 2;
        }
        if (!written) {
            return 2;
        }
    }
    if (outcome.difference) {
        printDifference(std::cout, libraryA, libraryB, *outcome.difference);
        return 1;
    }
    std::cout << libraryA << " and " << libraryB << ": " << outcome.callsAlike << " calls alike in "
              << source;
    if (!captureFile.empty()) {
        // What each build made for the capture's host calls, to the end of the last one even
        // where the capture ends early: so more than the capture's lines then.
        std::cout << " (" << outcome.hostCalls << " of the host, "
                  << outcome.callsAlike - outcome.hostCalls << " of each build)";
    }
    std::cout << ", no difference\n";
    return 0;
}

} // namespace

std::function<std::optional<int>()> addDiffCommand(CLI::App& program,
                                                   const std::string& defaultPanelDirectory) {
    CLI::App* command = program.add_subcommand(
        "diff", "Drives two builds side by side with the same calls and the same host answers, "
                "from a capture or from random events that vary the host as well, and reports "
                "the first difference in what they send or reply. Exit status 0: none; 1: a "
                "difference; 2: it could not start.");
    command->allow_windows_style_options(false);
    auto arguments = std::make_shared<Arguments>();
    arguments->panelDir = defaultPanelDirectory;
    command->add_option("LIB_A", arguments->libraryA, "the first build")->required();
    command->add_option("LIB_B", arguments->libraryB, "the second build")->required();
    auto* fromCapture = command->add_option("--capture", arguments->captureFile,
                                            "make the capture's host calls, answered from it");
    auto* seed = command
                     ->add_option("--seed", arguments->seed,
                                  "the seed of the storms: the hosts and the random events")
                     ->capture_default_str()
                     ->check(wholeIn(0, LLONG_MAX));
    command->add_option("--events", arguments->events, "how many random events")
        ->capture_default_str()
        ->check(wholeIn(1, INT_MAX));
    command
        ->add_option("--panel-dir", arguments->panelDir,
                     "random events: the panel directory with the layouts")
        ->capture_default_str();
    command->add_option("--facility", arguments->facilityFile,
                        "random events: a facility file (JSON); without it the built-in facility");
    command
        ->add_option("--context", arguments->context,
                     "how many calls before a difference to show, 0 to 1000000")
        ->capture_default_str()
        ->check(wholeIn(0, 1000000));
    auto* facilityOut =
        command->add_option("--write-facility", arguments->facilityOut,
                            "random events: write the facility of the stretch the scenario "
                            "comes from (of the first without a difference) to the file, as "
                            "JSON");
    auto* scenarioOut = command->add_option(
        "--write-scenario", arguments->scenarioOut,
        "random events: write the shortened events that show the difference as a scenario");
    auto* noShortening = command->add_flag(
        "--no-shortening", arguments->noShortening,
        "random events: report the difference as it came, without shortening its events");
    fromCapture->excludes(seed);
    fromCapture->excludes(facilityOut);
    fromCapture->excludes(scenarioOut);
    fromCapture->excludes(noShortening);
    return [command, arguments]() -> std::optional<int> {
        if (!command->parsed()) {
            return std::nullopt;
        }
        return diff(*arguments);
    };
}

} // namespace panelhost

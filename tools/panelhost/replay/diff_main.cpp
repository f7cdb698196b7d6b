// panelhost diff LIB_A LIB_B (--capture FILE | --seed N --events N) [--context N]
#include <iostream>
#include <limits>
#include <string>

#include <CLI/CLI.hpp>

#include "capture_events.h"
#include "diff.h"
#include "emulated_host.h"
#include "facility.h"
#include "host_command.h"
#include "script_library.h"

namespace panelhost {

int diffMain(int argc, char** argv, const std::string& defaultPanelDirectory) {
    CLI::App app{"panelhost diff: drives two builds side by side with the same calls and the "
                 "same host answers, from a capture or from the validator's random events, and "
                 "reports the first difference in what they send or reply. Exit status 0: none; "
                 "1: a difference; 2: it could not start.",
                 "panelhost diff"};
    // Keeps an argument that starts with a slash, such as an absolute path, from being read as an
    // option on Windows.
    app.allow_windows_style_options(false);
    std::string libraryA, libraryB, captureFile, facilityFile, seedText = "1";
    std::string panelDir = defaultPanelDirectory;
    int events = 2000;
    std::size_t context = 5;
    app.add_option("LIB_A", libraryA, "the first build")->required();
    app.add_option("LIB_B", libraryB, "the second build")->required();
    auto* fromCapture =
        app.add_option("--capture", captureFile, "make the capture's host calls, answered from it");
    auto* seed =
        app.add_option("--seed", seedText, "the seed of the random events (the validator's storms)")
            ->capture_default_str();
    app.add_option("--events", events, "how many random events")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--panel-dir", panelDir, "random events: the panel directory with the layouts")
        ->capture_default_str();
    app.add_option("--facility", facilityFile,
                   "random events: a facility file (JSON); without it the built-in facility");
    app.add_option("--context", context, "how many calls before a difference to show")
        ->capture_default_str();
    // A capture brings its own events, so giving a seed with it is a parse error. The other
    // options for random events are accepted beside a capture and have no effect there.
    fromCapture->excludes(seed);
    // Returns from this function on a parse error or a help request, with the status CLI11 gives;
    // nothing has been loaded by then.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    const auto a = ScriptLibrary::open(libraryA, error);
    // The second build is opened only if the first was, so the error printed below belongs to the
    // one that failed first.
    const auto b = a ? ScriptLibrary::open(libraryB, error) : nullptr;
    if (!a || !b) {
        std::cerr << "panelhost diff: " << error << "\n";
        return 2;
    }

    DiffOutcome outcome;
    std::string source;
    if (!captureFile.empty()) {
        const auto capture = capture::readCapture(captureFile, error);
        // Reading the capture and splitting it into events share one error text, and the second
        // step is skipped if the first failed; one test of the event list therefore covers both.
        const auto eventList = capture ? capture::eventsOf(*capture, error) : std::nullopt;
        if (!eventList) {
            std::cerr << "panelhost diff: " << error << "\n";
            return 2;
        }
        // The capture and its events live only in this block. The outcome can outlast them because
        // a difference holds copies of the records, not pointers to them.
        outcome = diffFromCapture(*capture, *eventList, *a, *b, context);
        source = captureFile;
    } else {
        // The seed stays text until here so that the message can quote it as typed. The upper
        // limit is that of a signed 64-bit number and the lower is 0, so the cast to unsigned
        // below cannot change the value.
        const auto n = parsePlainDecimal(seedText, 0, std::numeric_limits<long long>::max());
        if (!n) {
            std::cerr << "panelhost diff: --seed " << seedText << ": expected a whole number\n";
            return 2;
        }
        // The built-in facility stands unless a file is named; a file that does not load ends the
        // run instead of falling back to it.
        Facility facility = defaultFacility();
        if (!facilityFile.empty()) {
            auto loaded = loadFacility(facilityFile, error);
            if (!loaded) {
                std::cerr << "panelhost diff: " << error << "\n";
                return 2;
            }
            facility = std::move(*loaded);
        }
        outcome = diffFromRandomEvents(*a, *b, facility, panelDir, static_cast<std::uint64_t>(*n),
                                       events, context);
        source = std::to_string(events) + " random events of seed " + seedText;
    }
    // The difference alone decides between status 1 and 0; the count of like calls is printed only
    // when there is none.
    if (outcome.difference) {
        printDifference(std::cout, libraryA, libraryB, *outcome.difference);
        return 1;
    }
    std::cout << libraryA << " and " << libraryB << ": " << outcome.callsAlike << " calls alike in "
              << source << ", no difference\n";
    return 0;
}

} // namespace panelhost

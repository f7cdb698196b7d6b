// panelhost replay CAPTURE [LIBRARY] [--to-scenario FILE] [--context N]
#include <fstream>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "capture_events.h"
#include "facility.h"
#include "replay.h"
#include "script_library.h"
#include "to_scenario.h"

namespace panelhost {
namespace {

constexpr std::size_t breachesShown = 10;

void printBreaches(const std::vector<std::string>& breaches) {
    for (std::size_t i = 0; i < breaches.size() && i < breachesShown; ++i) {
        std::cerr << "panelhost replay: " << breaches[i] << "\n";
    }
    if (breaches.size() > breachesShown) {
        std::cerr << "panelhost replay: and " << breaches.size() - breachesShown
                  << " more breaches\n";
    }
}

} // namespace

int replayMain(int argc, char** argv, const std::string& defaultPanelDirectory) {
    CLI::App app{"panelhost replay: plays the host's side of a capture against a build, each "
                 "command answered with the reply captured for it, and stops where the build "
                 "leaves the capture. Exit status 0: the whole capture replays; 1: the build "
                 "left it; 2: it could not start.",
                 "panelhost replay"};
    // Positional file names may begin with '/', which is no option here on any platform.
    app.allow_windows_style_options(false);
    std::string captureFile, library, scenarioFile;
    std::size_t context = 5;
    app.add_option("CAPTURE", captureFile, "the capture (tools/capture/CAPTURE.md)")->required();
    app.add_option("LIBRARY", library,
                   "the build to replay it against (optional with --to-scenario)");
    app.add_option("--to-scenario", scenarioFile,
                   "write a scenario of the capture: its host calls as steps, the commands "
                   "captured for each as checks");
    app.add_option("--context", context, "how many calls before a divergence to show")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    if (library.empty() && scenarioFile.empty()) {
        std::cerr << "panelhost replay: name the LIBRARY to replay the capture against, or "
                     "--to-scenario FILE\n";
        return 2;
    }

    std::string error;
    const auto capture = capture::readCapture(captureFile, error);
    if (!capture) {
        std::cerr << "panelhost replay: " << error << "\n";
        return 2;
    }
    const auto events = capture::eventsOf(*capture, error);
    if (!events) {
        std::cerr << "panelhost replay: " << error << "\n";
        return 2;
    }

    if (!scenarioFile.empty()) {
        const ScenarioFromCapture scenario =
            scenarioFromCapture(*capture, *events, defaultFacility(), defaultPanelDirectory);
        std::ofstream out(scenarioFile, std::ios::binary);
        out << scenario.text;
        out.close();
        if (!out) {
            std::cerr << "panelhost replay: " << scenarioFile << ": cannot be written\n";
            return 2;
        }
        for (const auto& note : scenario.notes) {
            std::cerr << "panelhost replay: " << note << "\n";
        }
        std::cout << scenarioFile << ": a scenario of " << captureFile << " ("
                  << scenario.callsLeftOut << " calls left out)\n";
        if (library.empty()) {
            return 0;
        }
    }

    const auto build = ScriptLibrary::open(library, error);
    if (!build) {
        std::cerr << "panelhost replay: " << error << "\n";
        return 2;
    }
    const ReplayOutcome outcome = replayCapture(*capture, *events, *build, context);
    for (const auto& note : outcome.notes) {
        std::cerr << "panelhost replay: " << note << "\n";
    }
    if (outcome.divergence) {
        printDivergence(std::cout, *capture, *outcome.divergence);
        printBreaches(outcome.breaches);
        return 1;
    }
    printBreaches(outcome.breaches);
    std::cout << captureFile << ": " << outcome.callsReplayed << " calls replayed against "
              << library << ", no divergence";
    if (!outcome.breaches.empty()) {
        std::cout << "; the build broke the channel's rules " << outcome.breaches.size()
                  << (outcome.breaches.size() == 1 ? " time" : " times") << " (said above)";
    }
    std::cout << "\n";
    return 0;
}

} // namespace panelhost

#include "replay_command.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "capture_events.h"
#include "facility.h"
#include "option_values.h"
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

struct Arguments {
    std::string captureFile;
    std::string library;
    std::string scenarioFile;
    std::string panelDir; // the scenario's
    std::size_t context = 5;
};

int replay(const Arguments& arguments) {
    const std::string& captureFile = arguments.captureFile;
    const std::string& library = arguments.library;
    const std::string& scenarioFile = arguments.scenarioFile;
    const std::size_t context = arguments.context;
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
            scenarioFromCapture(*capture, *events, defaultFacility(), arguments.panelDir);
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

} // namespace

std::function<std::optional<int>()> addReplayCommand(CLI::App& program,
                                                     const std::string& defaultPanelDirectory) {
    CLI::App* command = program.add_subcommand(
        "replay", "Plays the host's side of a capture against a build, each command answered "
                  "with the reply captured for it, and stops where the build leaves the capture. "
                  "Exit status 0: the whole capture replays; 1: the build left it; 2: it could "
                  "not start.");
    // Positional file names may begin with '/', which is no option here on any platform.
    command->allow_windows_style_options(false);
    auto arguments = std::make_shared<Arguments>();
    arguments->panelDir = defaultPanelDirectory;
    command->add_option("CAPTURE", arguments->captureFile, "the capture (tools/capture/CAPTURE.md)")
        ->required();
    command->add_option("LIBRARY", arguments->library,
                        "the build to replay it against (optional with --to-scenario)");
    command->add_option("--to-scenario", arguments->scenarioFile,
                        "write a scenario of the capture: its host calls as steps, the commands "
                        "captured for each as checks");
    command
        ->add_option("--panel-dir", arguments->panelDir,
                     "--to-scenario: the panel directory the scenario will run with, whose "
                     "layouts tell lists from other controls")
        ->capture_default_str();
    command
        ->add_option("--context", arguments->context,
                     "how many calls before a divergence to show, 0 to 1000000")
        ->capture_default_str()
        ->check(wholeIn(0, 1000000));
    return [command, arguments]() -> std::optional<int> {
        if (!command->parsed()) {
            return std::nullopt;
        }
        return replay(*arguments);
    };
}

} // namespace panelhost

/*
 * Implements the replay subcommand. Registration binds the options to one shared Arguments object,
 * and the function handed back passes it to replay(), which writes a scenario first if one was
 * asked for and then plays the capture against the library if one was named. Results go to
 * standard output, while errors, notes and breaches go to standard error, and the return values
 * travel up unchanged as the exit status. The capture is a stream, so each step that needs it from
 * the start opens it again.
 */
#include "replay_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "capture_events.h"
#include "facility.h"
#include "facility_from_capture.h"
#include "input_file.h"
#include "layout.h"
#include "option_values.h"
#include "quote.h"
#include "replay.h"
#include "script_library.h"
#include "to_scenario.h"

namespace panelhost {
namespace {

constexpr std::size_t breachesShown = 10;

// Thirteen breaches print as the first ten and then "and 3 more breaches"; exactly ten print
// without that last line.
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
    std::string panelDir;        // the scenario's, when given
    std::string shippedPanelDir; // the layouts panelhost ships with
    bool leaveOutSteps = false;
    std::size_t context = 5;
    // Tells a directory given on the command line from the default, since panelDir holds the
    // default before the parse and its value alone cannot show the difference.
    const CLI::Option* panelDirOption = nullptr;
};

// What --to-scenario ends with when calls of the capture cannot be steps and no option let them
// be left out: nothing is written.
constexpr int stepsCannotBeMade = 4;

// The facility written beside a scenario: its name without ".scn", and ".facility.json".
std::string facilityFileFor(const std::string& scenarioFile) {
    // "out/a.scn" gives "out/a.facility.json". Another extension stays, so "out/a.txt" gives
    // "out/a.txt.facility.json".
    std::filesystem::path path(scenarioFile);
    if (path.extension() == ".scn") {
        path.replace_extension();
    }
    return path.string() + ".facility.json";
}

bool writeFile(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closing flushes what is still buffered, so a write that fails that late also shows in the
    // stream's state tested next.
    out.close();
    if (!out) {
        std::cerr << "panelhost replay: " << printable(file) << ": cannot be written\n";
        return false;
    }
    return true;
}

void printNotes(const std::vector<std::string>& notes) {
    for (const auto& note : notes) {
        std::cerr << "panelhost replay: " << note << "\n";
    }
}

// The panel directory the scenario runs with: the one given, else the one the capture was made
// with when this machine has it, else the layouts panelhost ships with.
std::string scenarioPanelDirectory(const Arguments& arguments, capture::CaptureReader& reader) {
    // An option given by the user wins even when it names the same directory as the default.
    if (arguments.panelDirOption->count() > 0) {
        return arguments.panelDir;
    }
    // Reads the first event from the caller's reader, which therefore has to be opened again
    // before the capture is read from its start. A capture that does not begin with a load naming
    // a directory, or whose directory holds no layouts here, falls through to the shipped ones.
    capture::EventReader events(reader);
    capture::Event first;
    if (events.next(first)) {
        const auto* load = first.call.as<capture::Load>();
        if (load != nullptr && !load->directory.null && !load->directory.bytes.empty() &&
            holdsLayouts(load->directory.bytes)) {
            return load->directory.bytes;
        }
    }
    return arguments.shippedPanelDir;
}

// Writes the header and then the steps, made again from the capture, into the scenario; false,
// said, when the capture cannot be read again or a write fails.
bool writeScenarioFile(const Arguments& arguments, const ScenarioHeader& header,
                       capture::CaptureReader& reader, Facility& facility,
                       const std::string& panelDir) {
    const std::string& file = arguments.scenarioFile;
    // Opened before the output stream, which empties an existing file: if the capture cannot be
    // opened again, an earlier scenario of that name stays as it was.
    if (!reader.open(arguments.captureFile)) {
        std::cerr << "panelhost replay: " << reader.error() << "\n";
        return false;
    }
    std::ofstream out(file, std::ios::binary);
    writeScenarioHeader(out, header);
    capture::EventReader events(reader);
    const ScenarioFromCapture made = scenarioFromCapture(events, out, facility, panelDir);
    out.close();
    // The reading error is reported ahead of the stream's state, so a capture that fails part way
    // is named as the cause rather than the output file.
    if (!made.error.empty()) {
        std::cerr << "panelhost replay: " << made.error << "\n";
        return false;
    }
    if (!out) {
        std::cerr << "panelhost replay: " << printable(file) << ": cannot be written\n";
        return false;
    }
    return true;
}

// --to-scenario: the facility from a first reading of the capture, the panel directory from its
// load, the scenario's steps from a second reading; the header, which names what was left out,
// goes before them.
int writeScenario(const Arguments& arguments) {
    // One reader serves four openings of the capture: for the facility, for the panel directory,
    // for counting what is left out, and, in writeScenarioFile, for the steps themselves. Problems
    // found before that last one return without touching either output file.
    capture::CaptureReader reader;
    if (!reader.open(arguments.captureFile)) {
        std::cerr << "panelhost replay: " << reader.error() << "\n";
        return 2;
    }
    capture::EventReader first(reader);
    CapturedFacility captured = facilityFromCapture(first);
    if (!captured.error.empty()) {
        std::cerr << "panelhost replay: " << captured.error << "\n";
        return 2;
    }
    const std::string facilityFile = facilityFileFor(arguments.scenarioFile);
    if (!reader.open(arguments.captureFile)) {
        std::cerr << "panelhost replay: " << reader.error() << "\n";
        return 2;
    }
    const std::string panelDir = scenarioPanelDirectory(arguments, reader);
    if (const std::string why = notADirectory(panelDir); !why.empty()) {
        std::cerr << "panelhost replay: --panel-dir " << printable(panelDir) << ": " << why << "\n";
        return 2;
    }
    if (!reader.open(arguments.captureFile)) {
        std::cerr << "panelhost replay: " << reader.error() << "\n";
        return 2;
    }
    // What is left out goes into the header, before the steps: a first making of the steps only
    // counts it, and the scenario is written once that is known, by a second.
    std::ofstream nowhere;
    // The stream has no file, and with badbit set its insertions do nothing, so the counting pass
    // runs the same code as the writing pass without output.
    nowhere.setstate(std::ios::badbit);
    capture::EventReader second(reader);
    // The counting pass works on a copy, so nothing it does to the facility carries over: the
    // writing pass starts from the same facility as this one did.
    Facility counted = captured.facility;
    const ScenarioFromCapture scenario = scenarioFromCapture(second, nowhere, counted, panelDir);
    if (!scenario.error.empty()) {
        std::cerr << "panelhost replay: " << scenario.error << "\n";
        return 2;
    }
    printNotes(captured.notes);
    printNotes(scenario.notes);
    // Asked after the counting pass has read the capture, since a cut shows when the reader gets
    // to it.
    if (reader.cut()) {
        std::cerr << "panelhost replay: " << reader.cutNote() << "\n";
    }
    const std::string leftOut = leftOutInWords(scenario.leftOut, scenario.callsLeftOut);
    // Decided before any output file is opened, which is what lets status 4 promise that nothing
    // was written.
    if (scenario.callsLeftOut > 0 && !arguments.leaveOutSteps) {
        // One left-out call that is put down to the layouts is enough to suggest another panel
        // directory; otherwise leaving the calls out is the one remedy named.
        const bool layouts = std::any_of(scenario.leftOut.begin(), scenario.leftOut.end(),
                                         [](const LeftOutCall& c) { return c.layouts; });
        std::cerr << "panelhost replay: " << reader.file() << ": no scenario step can make "
                  << leftOut << " (said above), so no scenario is written. ";
        if (layouts) {
            std::cerr << "The layouts in " << printable(panelDir)
                      << " lack controls the panel had: name the panel directory of the session, "
                         "--panel-dir DIR, or leave";
        } else {
            std::cerr << "Leave";
        }
        std::cerr << " those calls out of the scenario with --leave-out-steps\n";
        return stepsCannotBeMade;
    }
    ScenarioHeader header;
    header.capture = reader.file();
    header.panelDirectory = panelDir;
    // The name without its directory, as the two files lie side by side: for "out/a.scn" the
    // header says "a.facility.json", while the file is written to "out/a.facility.json".
    header.facilityFile = std::filesystem::path(facilityFile).filename().string();
    header.leftOut = scenario.leftOut;
    header.callsLeftOut = scenario.callsLeftOut;
    if (!writeScenarioFile(arguments, header, reader, captured.facility, panelDir)) {
        return 2;
    }
    // Written after the scenario, because the writing pass is handed this same facility by
    // reference and the file should hold it as that pass left it.
    if (!writeFile(facilityFile, facilityToJson(captured.facility))) {
        return 2;
    }
    std::cout << printable(arguments.scenarioFile) << ": a scenario of " << reader.file() << ", ";
    if (scenario.callsLeftOut == 0) {
        std::cout << "every call of the host a step";
    } else {
        std::cout << "without " << leftOut << ", as its first lines say";
    }
    std::cout << "; run it with --facility " << printable(facilityFile) << " --panel-dir "
              << printable(panelDir) << "\n";
    return 0;
}

// Returns the exit status. At least one of LIBRARY and --to-scenario must be given; with both, the
// scenario comes first and the replay follows if it was written.
int replay(const Arguments& arguments) {
    const std::string& library = arguments.library;
    if (library.empty() && arguments.scenarioFile.empty()) {
        std::cerr << "panelhost replay: name the LIBRARY to replay the capture against, or "
                     "--to-scenario FILE\n";
        return 2;
    }
    if (!arguments.scenarioFile.empty()) {
        const int written = writeScenario(arguments);
        // A failed scenario ends the command even when a library was named, so its status is not
        // hidden by that of the replay.
        if (written != 0 || library.empty()) {
            return written;
        }
    }

    std::string error;
    const auto build = ScriptLibrary::open(library, error);
    if (!build) {
        std::cerr << "panelhost replay: " << error << "\n";
        return 2;
    }
    capture::CaptureReader reader;
    if (!reader.open(arguments.captureFile)) {
        std::cerr << "panelhost replay: " << reader.error() << "\n";
        return 2;
    }
    capture::EventReader events(reader);
    const ReplayOutcome outcome = replayCapture(events, *build, arguments.context);
    printNotes(outcome.notes);
    // A divergence is handled first and returns 1. Breaches are printed beside it but have no part
    // in the status: a build that breaks rules and still matches the whole capture gets 0.
    if (outcome.divergence) {
        printDivergence(std::cout, reader.file(), *outcome.divergence);
        printBreaches(outcome.breaches);
        return 1;
    }
    printBreaches(outcome.breaches);
    // A capture refused part way gives 2 even though calls before that place matched; their number
    // is said so that the good part is known.
    if (!outcome.captureError.empty()) {
        std::cerr << "panelhost replay: " << outcome.captureError << "\n";
        if (outcome.callsReplayed > 0) {
            std::cerr << "panelhost replay: the " << outcome.callsReplayed
                      << " calls before it replayed alike\n";
        }
        return 2;
    }
    if (reader.cut()) {
        std::cerr << "panelhost replay: " << reader.cutNote() << "\n";
    }
    // The calls counted are the capture's call lines: the host's, and the panel's made in them.
    std::cout << reader.file() << ": " << outcome.callsReplayed << " calls replayed against "
              << printable(library) << " (" << outcome.hostCalls << " of the host, "
              << outcome.callsReplayed - outcome.hostCalls << " of the panel)";
    if (outcome.captureEnded) {
        std::cout << ", alike to the end of the capture at line " << outcome.endLine << "; "
                  << outcome.endedWhy << ", so what the build does past it is not known";
    } else {
        std::cout << ", no divergence";
    }
    if (!outcome.breaches.empty()) {
        std::cout << "; the build broke the channel's rules " << outcome.breaches.size()
                  << (outcome.breaches.size() == 1 ? " time" : " times") << " (said above)";
    }
    std::cout << "\n";
    return outcome.captureEnded ? 3 : 0;
}

} // namespace

std::function<std::optional<int>()> addReplayCommand(CLI::App& program,
                                                     const std::string& defaultPanelDirectory) {
    CLI::App* command = program.add_subcommand(
        "replay", "Plays the host's side of a capture against a build, each command answered "
                  "with the reply captured for it, and stops where the build leaves the capture. "
                  "Exit status 0: the whole capture replays; 1: the build left it; 2: it could "
                  "not start, or the capture was refused; 3: the capture ends early (cut, or "
                  "before the destruction) and everything in it replays; 4 (--to-scenario): "
                  "calls of the capture that no scenario step can make, and nothing written.");
    // Positional file names may begin with '/', which is no option here on any platform.
    command->allow_windows_style_options(false);
    // The options keep references to these members and fill them during the parse, after this
    // function has returned. The returned function shares ownership, so the caller has to keep it
    // at least until the parse is done.
    auto arguments = std::make_shared<Arguments>();
    // Both start as the default; --panel-dir overwrites the first, and the second keeps the
    // shipped directory as the last resort of scenarioPanelDirectory.
    arguments->panelDir = defaultPanelDirectory;
    arguments->shippedPanelDir = defaultPanelDirectory;
    command->add_option("CAPTURE", arguments->captureFile, "the capture (tools/capture/CAPTURE.md)")
        ->required();
    command->add_option("LIBRARY", arguments->library,
                        "the build to replay it against (optional with --to-scenario)");
    command->add_option("--to-scenario", arguments->scenarioFile,
                        "write a scenario of the capture: its host calls as steps, the commands "
                        "captured for each as checks; and beside it the facility the captured "
                        "host showed (FILE without .scn, .facility.json) to run it with");
    arguments->panelDirOption =
        command
            ->add_option("--panel-dir", arguments->panelDir,
                         "--to-scenario: the panel directory the scenario will run with, whose "
                         "layouts tell lists from other controls (default: the capture's own "
                         "when this machine has it, else the layouts panelhost ships with)")
            ->capture_default_str();
    command->add_flag("--leave-out-steps", arguments->leaveOutSteps,
                      "--to-scenario: write the scenario without the calls no step can make, "
                      "each named in its first lines (without it such a call is an error, exit "
                      "status 4)");
    // With 0 no earlier calls are kept, and a divergence is printed without the list of calls
    // before it.
    command
        ->add_option("--context", arguments->context,
                     "how many calls before a divergence to show, 0 to 1000000")
        ->capture_default_str()
        ->check(wholeIn(0, 1000000));
    // An empty result means another subcommand was given, which the caller can tell from status 0.
    return [command, arguments]() -> std::optional<int> {
        if (!command->parsed()) {
            return std::nullopt;
        }
        return replay(*arguments);
    };
}

} // namespace panelhost

// panelhost: loads a panel library and plays the panel host for it, on a scenario, in real time,
// or behind another front end.
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "diff_command.h"
#include "facility.h"
#include "host_command.h"
#include "input_file.h"
#include "layout.h"
#include "option_values.h"
#include "panel_view.h"
#include "quote.h"
#include "real_time_clock.h"
#include "replay_command.h"
#include "runner.h"
#include "scenario.h"
#include "script_library.h"
#include "session.h"
#include "traffic_printer.h"
#include "validate_command.h"
#include "version.h"

// The web view is built only where its libraries are at hand.
#if defined(PANELHOST_HAVE_WEB)
#include "web_main.h"
#endif

namespace {

using namespace panelhost;
namespace fs = std::filesystem;

// The longest --real-time run: a year.
constexpr double maxRealTime = 365.0 * 24 * 3600;

// Where the panel and its layouts stand seen from this program: in an unpacked release the
// folder that goes into the panel directory, beside the program's own folder; in a build tree
// the library beside the program (a DLL) or in ../lib (a module), and the layouts in the source
// tree (a development build) or copied beside the program.
#if defined(PANELHOST_RELEASE_PANEL_DIR)
fs::path releasePanelDirectory() {
    return (programDirectory() / PANELHOST_RELEASE_PANEL_DIR).lexically_normal();
}
#else
fs::path releasePanelDirectory() {
    return {};
}
#endif

fs::path defaultLibrary() {
#if !defined(PANELHOST_DEFAULT_LIBRARY)
    return {};
#else
    std::error_code ec;
    const fs::path release = releasePanelDirectory();
    if (!release.empty() && fs::is_directory(release, ec)) {
        return release / PANELHOST_DEFAULT_LIBRARY;
    }
    const fs::path dir = programDirectory();
#if defined(_WIN32)
    return dir / PANELHOST_DEFAULT_LIBRARY;
#else
    return (dir / ".." / "lib" / PANELHOST_DEFAULT_LIBRARY).lexically_normal();
#endif
#endif
}

fs::path defaultPanelDirectory() {
    const fs::path release = releasePanelDirectory();
    if (!release.empty() && holdsLayouts(release)) {
        return release;
    }
#if defined(PANELHOST_LAYOUT_DIR)
    std::error_code ec;
    if (fs::is_directory(PANELHOST_LAYOUT_DIR, ec)) {
        return PANELHOST_LAYOUT_DIR;
    }
#endif
    return programDirectory() / "layouts";
}

// [ADDRESS:]PORT; an IPv6 address may stand in brackets, as "[::1]:8080". Port 0 asks the system
// for a free one.
bool splitAddress(const std::string& text, std::string& address, int& port) {
    auto colon = text.rfind(':');
    std::string p = colon == std::string::npos ? text : text.substr(colon + 1);
    address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    const auto number = parsePlainDecimal(p, 0, 65535);
    if (!number || address.empty()) {
        return false;
    }
    port = static_cast<int>(*number);
    return true;
}

// A capture that stopped part way is said once, and fails the run.
bool captureKept(Session& session) {
    const std::string error = session.captureError();
    if (!error.empty()) {
        std::cerr << "panelhost: " << error << "\n";
    }
    return error.empty();
}

// Real time: ticks come as the wall clock reaches them; each batch is printed as a step.
void runRealTime(Session& session, TrafficPrinter& printer, double seconds) {
    using clock = RealTimeClock::clock;
    RealTimeClock realTime(session);
    const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (session.running()) {
        printer.beginGroup();
        realTime.catchUp();
        printer.endGroup("real time");
        auto now = clock::now();
        if (now >= end) {
            break;
        }
        std::this_thread::sleep_until(
            std::max(realTime.nextWake(end), now + std::chrono::milliseconds(1)));
    }
}

// The plain run's command line: the emulator on a scenario, in real time or behind the web view.
struct EmulatorOptions {
    std::string library = defaultLibrary().string();
    std::string panelDir = defaultPanelDirectory().string();
    std::string facilityFile;
    std::string scenarioFile;
    std::string web;
    std::string captureFile;
    std::vector<std::string> allowHosts;
    double realTime = 0;
    std::optional<double> pace;
    bool webToken = false;
    bool newToken = false;
    bool quiet = false;
    bool show = false;
    bool fullLists = false;
    bool strict = false;
    bool dumpFacility = false;
};

void addEmulatorOptions(CLI::App& app, EmulatorOptions& o) {
    app.add_option("--library", o.library, "the panel library to load")->capture_default_str();
    app.add_option("--panel-dir", o.panelDir, "the panel directory with the layout files")
        ->capture_default_str();
    app.add_option("--facility", o.facilityFile,
                   "a facility file (JSON); without it the built-in facility");
    app.add_option("--scenario", o.scenarioFile, "a scenario to run (see SCENARIOS.md)");
    app.add_flag("--quiet", o.quiet, "no traffic log and no echo of the scenario");
    app.add_flag("--show", o.show, "show the shown panels at the end");
    app.add_flag("--full-lists", o.fullLists, "show every entry of every list");
    app.add_option("--real-time", o.realTime,
                   "run the real clock for SECONDS (0 to 31536000) after the scenario (timer "
                   "ticks as they fall due)")
        ->check(secondsIn(0, maxRealTime));
    app.add_flag("--strict", o.strict, "warnings of the host fail the run too");
    app.add_flag("--dump-facility", o.dumpFacility,
                 "print the facility (built-in or --facility) as JSON and stop");
    app.add_option("--web", o.web, "serve the browser front end on [ADDRESS:]PORT");
    app.add_option("--pace", o.pace,
                   "--web with --scenario: play the scenario at SPEED times the pace of its own "
                   "times (1: its advance lines take as long as they say), from when a page is "
                   "open; without it the scenario runs as fast as it can")
        ->check(CLI::PositiveNumber);
    app.add_flag("--token", o.webToken,
                 "--web on loopback asks for an access token too (off loopback it always does)");
    app.add_flag("--new-token", o.newToken,
                 "--web: a new access token in place of the one kept for the address (the pages "
                 "open on it then need the new address)");
    app.add_option("--allow-host", o.allowHosts,
                   "--web: a host name the page may be reached by, besides its address");
    app.add_option("--capture", o.captureFile,
                   "record every call on the channel in a capture file (tools/capture/CAPTURE.md)");
}

// What the run reads and checks before it loads the library. Each refusal is a usage error.
struct Inputs {
    Facility facility;
    std::optional<ScenarioOutline> scenario; // checked whole; it runs as it is read again
    std::string webAddress;
    int webPort = 0;
};

std::optional<Facility> readFacility(const EmulatorOptions& o) {
    if (o.facilityFile.empty()) {
        return defaultFacility();
    }
    std::string error;
    auto loaded = loadFacility(o.facilityFile, error);
    if (!loaded) {
        std::cerr << "panelhost: " << error << "\n";
    }
    return loaded;
}

bool readInputs(const EmulatorOptions& o, Inputs& inputs) {
    if (!o.scenarioFile.empty()) {
        std::vector<std::string> errors;
        inputs.scenario = checkScenario(o.scenarioFile, errors);
        if (!inputs.scenario) {
            for (const auto& e : errors) {
                std::cerr << e << "\n";
            }
            return false;
        }
    }
    if (!o.panelDir.empty()) {
        if (const std::string why = notADirectory(o.panelDir); !why.empty()) {
            std::cerr << "panelhost: --panel-dir " << printable(o.panelDir) << ": " << why << "\n";
            return false;
        }
    }
    if (!o.web.empty() && !splitAddress(o.web, inputs.webAddress, inputs.webPort)) {
        std::cerr << "panelhost: --web " << printable(o.web, 80) << ": expected [ADDRESS:]PORT\n";
        return false;
    }
    // What only the web view does is never taken and silently left undone.
    const char* webOnly = o.webToken              ? "--token"
                          : o.newToken            ? "--new-token"
                          : !o.allowHosts.empty() ? "--allow-host"
                                                  : nullptr;
    if (o.web.empty() && webOnly) {
        std::cerr << "panelhost: " << webOnly << " is an option of the web view: give --web too\n";
        return false;
    }
    if (o.pace && (o.web.empty() || o.scenarioFile.empty())) {
        std::cerr << "panelhost: --pace is the pace of a scenario played in the web view: give "
                     "--web and --scenario too\n";
        return false;
    }
    // The web view runs until Ctrl-C: it has no end to show the panels at, and its own clock.
    const char* notWithWeb = o.realTime > 0 ? "--real-time" : o.show ? "--show" : nullptr;
    if (!o.web.empty() && notWithWeb) {
        std::cerr << "panelhost: " << notWithWeb
                  << " is not for the web view, which runs the real clock until Ctrl-C and shows "
                     "the panels all along\n";
        return false;
    }
#if !defined(PANELHOST_HAVE_WEB)
    if (!o.web.empty()) {
        std::cerr << "panelhost: --web is not available in this build\n";
        return false;
    }
#endif
    return true;
}

// The facility file a scenario names as the one it is made for, as a path from here, when the
// run was given no facility; else empty.
std::string facilityNotGiven(const EmulatorOptions& o, const std::optional<ScenarioOutline>& s) {
    if (!s || s->facility.empty() || !o.facilityFile.empty()) {
        return {};
    }
    return (fs::path(o.scenarioFile).parent_path() / s->facility).string();
}

// The scenario, the real time and the view of the panels after the start-up; then the
// tear-down and the summary. The exit status.
int runScenario(Session& session, TrafficPrinter& printer, const EmulatorOptions& o,
                const std::optional<ScenarioOutline>& scenario) {
    int failures = 0;
    std::size_t steps = 0;
    if (scenario) {
        RunOptions options;
        options.echo = !o.quiet;
        options.quiet = o.quiet;
        options.strict = o.strict;
        options.fullLists = o.fullLists;
        options.keepSent = scenario->checksSent;
        ScenarioReader reader;
        std::string error;
        if (reader.open(o.scenarioFile, error)) {
            ScenarioRunner runner(session, printer, std::cout, std::cerr, options);
            const RunResult result = runner.run(reader);
            failures += result.failures;
            steps = result.steps;
        } else {
            std::cerr << error << "\n";
            ++failures;
        }
    }
    if (o.realTime > 0) {
        printer.setLocation("real time");
        runRealTime(session, printer, o.realTime);
    }
    if (o.show) {
        showPanels(session, std::cout, "", o.fullLists);
    }
    printer.setLocation("tear-down");
    printer.beginGroup();
    session.destroy();
    printer.endGroup("tear-down");

    printer.printHeldBack();
    // Every problem of the run counts, the start-up's and the tear-down's too.
    const ProblemCounts counts = session.problemCounts();
    const bool failed = failures > 0 || counts.errors > 0 || (o.strict && counts.warnings > 0) ||
                        !captureKept(session);
    if (scenario && (!o.quiet || failed)) {
        std::cout << printable(o.scenarioFile) << ": " << steps << " steps, " << failures
                  << " failed, " << counts.errors << " host errors, " << counts.warnings
                  << " warnings\n";
    }
    if (failed) {
        std::cerr << "panelhost: failed (" << failures << " failed lines, " << counts.errors
                  << " host errors, " << counts.warnings << " warnings)\n";
        if (const std::string facility = facilityNotGiven(o, scenario); !facility.empty()) {
            std::cerr << "panelhost: the scenario is made for the facility in "
                      << printable(facility) << ", and it ran on the built-in one: run it with "
                      << "--facility " << printable(facility) << "\n";
        }
    }
    return failed ? 1 : 0;
}

int runEmulator(const EmulatorOptions& o) {
    Inputs inputs;
    auto facility = readFacility(o);
    if (!facility) {
        return 2;
    }
    if (o.dumpFacility) {
        std::cout << facilityToJson(*facility);
        return 0;
    }
    if (!readInputs(o, inputs)) {
        return 2;
    }

    if (const std::string facility = facilityNotGiven(o, inputs.scenario); !facility.empty()) {
        std::cerr << "panelhost: warning: " << printable(o.scenarioFile) << ":"
                  << inputs.scenario->facilityLine << ": the scenario is made for the facility in "
                  << printable(facility)
                  << "; without --facility it runs on the built-in one, where its checks may "
                     "fail: run it with --facility "
                  << printable(facility) << "\n";
    }

    TrafficPrinter printer(std::cout, std::cerr);
    printer.setMode(o.quiet                                          ? LogMode::Off
                    : inputs.scenario && inputs.scenario->startupLog ? *inputs.scenario->startupLog
                                                                     : LogMode::Full);
    printer.setLocation("start-up");
    // A quiet run shows no traffic and has no view that would: its log keeps nothing.
    Session session(std::move(*facility), o.panelDir, o.quiet && o.web.empty() ? 0 : 20000);
    session.addObserver(&printer);
    if (!o.captureFile.empty()) {
        std::string error;
        const std::string what = "written by panelhost: " + o.library +
                                 (o.scenarioFile.empty() ? "" : ", scenario " + o.scenarioFile);
        if (!session.capture(o.captureFile, {what}, error)) {
            std::cerr << "panelhost: " << error << "\n";
            return 2;
        }
    }

    printer.beginGroup();
    Outcome loaded = session.load(o.library);
    printer.endGroup("start-up");
    if (!loaded.ok) {
        std::cerr << "panelhost: " << printable(loaded.error) << "\n";
        return 2;
    }
    if (const std::string warning = panelDirectoryWarning(session.host()); !warning.empty()) {
        std::cerr << "\npanelhost: warning: " << warning << "\n\n";
    }

#if defined(PANELHOST_HAVE_WEB)
    if (!o.web.empty()) {
        printer.setLocation("web");
        WebOptions options;
        options.address = inputs.webAddress;
        options.port = inputs.webPort;
        options.token = o.webToken || o.newToken;
        options.newToken = o.newToken;
        options.allowHosts = o.allowHosts;
        if (inputs.scenario) {
            web::ScenarioPlay play;
            play.file = o.scenarioFile;
            play.steps = inputs.scenario->steps;
            play.pace = o.pace;
            play.run.echo = !o.quiet;
            play.run.quiet = o.quiet;
            play.run.strict = o.strict;
            play.run.fullLists = o.fullLists;
            play.run.keepSent = inputs.scenario->checksSent;
            options.scenario = std::move(play);
            options.printer = &printer;
        }
        const int status = webMain(session, options);
        return captureKept(session) ? status : 1;
    }
#endif
    return runScenario(session, printer, o, inputs.scenario);
}

int run(int argc, char** argv) {
    if (const auto status = runCheckChild(argc, argv)) {
        return *status;
    }
    CLI::App app{"panelhost: the panel host emulator. Loads a panel library, answers its host "
                 "commands and runs a scenario against it; its subcommands check a library, "
                 "play a capture against a build and compare two builds.",
                 "panelhost"};
    app.allow_windows_style_options(false); // a path may begin with '/'
    app.set_version_flag("--version", versionLine());
    EmulatorOptions options;
    addEmulatorOptions(app, options);
    // Each front end registers its own subcommand and its options.
    const std::function<std::optional<int>()> commands[] = {
        addValidateCommand(app, defaultPanelDirectory().string()),
        addReplayCommand(app, defaultPanelDirectory().string()),
        addDiffCommand(app, defaultPanelDirectory().string()),
    };
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is no error; every usage error is status 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    for (const auto& command : commands) {
        if (const auto status = command()) {
            return *status;
        }
    }
    return runEmulator(options);
}

} // namespace

int main(int argc, char** argv) {
    // Whatever escapes is reported, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "panelhost: " << printable(e.what(), 300) << "\n";
    } catch (...) {
        std::cerr << "panelhost: an unknown failure\n";
    }
    return 2;
}

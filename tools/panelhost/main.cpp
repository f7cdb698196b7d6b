// panelhost: loads a panel library and plays the panel host for it, on a scenario, in real time,
// or behind another front end.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "diff.h"
#include "facility.h"
#include "host_command.h"
#include "input_file.h"
#include "option_values.h"
#include "panel_view.h"
#include "quote.h"
#include "real_time_clock.h"
#include "replay.h"
#include "runner.h"
#include "scenario.h"
#include "script_library.h"
#include "session.h"
#include "traffic_printer.h"
#include "validate.h"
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

// The panel library the build ships, beside the program (a DLL) or in ../lib (a module).
fs::path defaultLibrary() {
    fs::path dir = programDirectory();
#if !defined(PANELHOST_DEFAULT_LIBRARY)
    return {};
#elif defined(_WIN32)
    return dir / PANELHOST_DEFAULT_LIBRARY;
#else
    return (dir / ".." / "lib" / PANELHOST_DEFAULT_LIBRARY).lexically_normal();
#endif
}

fs::path defaultPanelDirectory() {
    std::error_code ec;
#if defined(PANELHOST_LAYOUT_DIR)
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

int run(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "validate") == 0) {
        return validateMain(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "replay") == 0) {
        return replayMain(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "diff") == 0) {
        return diffMain(argc - 1, argv + 1, defaultPanelDirectory().string());
    }

    CLI::App app{"panelhost: the panel host emulator. Loads a panel library, answers its host "
                 "commands and runs a scenario against it.\n"
                 "  panelhost validate LIBRARY ...   checks a panel library\n"
                 "  panelhost replay CAPTURE LIBRARY  plays a capture against a build\n"
                 "  panelhost diff LIB_A LIB_B ...    compares two builds call by call"};
    app.allow_windows_style_options(false); // a path may begin with '/'
    app.set_version_flag("--version", versionLine());
    std::string library = defaultLibrary().string();
    std::string panelDir = defaultPanelDirectory().string();
    std::string facilityFile, scenarioFile, web, captureFile, realTimeText;
    std::vector<std::string> allowHosts;
    bool webToken = false;
    bool quiet = false, show = false, fullLists = false, strict = false, dumpFacility = false;
    app.add_option("--library", library, "the panel library to load")->capture_default_str();
    app.add_option("--panel-dir", panelDir, "the panel directory with the layout files")
        ->capture_default_str();
    app.add_option("--facility", facilityFile,
                   "a facility file (JSON); without it the built-in facility");
    app.add_option("--scenario", scenarioFile, "a scenario to run (see SCENARIOS.md)");
    app.add_flag("--quiet", quiet, "no traffic log and no echo of the scenario");
    app.add_flag("--show", show, "show the shown panels at the end");
    app.add_flag("--full-lists", fullLists, "show every entry of every list");
    app.add_option("--real-time", realTimeText,
                   "run the real clock for SECONDS (0 to 31536000) after the scenario (timer "
                   "ticks as they fall due)");
    app.add_flag("--strict", strict, "warnings of the host fail the run too");
    app.add_flag("--dump-facility", dumpFacility,
                 "print the facility (built-in or --facility) as JSON and stop");
    app.add_option("--web", web, "serve the browser front end on [ADDRESS:]PORT");
    app.add_flag("--token", webToken,
                 "--web on loopback asks for an access token too (off loopback it always does)");
    app.add_option("--allow-host", allowHosts,
                   "--web: a host name the page may be reached by, besides its address");
    app.add_option("--capture", captureFile,
                   "record every call on the channel in a capture file (tools/capture/CAPTURE.md)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is no error; every usage error is status 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    double realTime = 0;
    if (!realTimeText.empty()) {
        std::string error;
        const auto seconds = secondsOption("--real-time", realTimeText, 0, maxRealTime, error);
        if (!seconds) {
            std::cerr << "panelhost: " << error << "\n";
            return 2;
        }
        realTime = *seconds;
    }

    Facility facility;
    if (!facilityFile.empty()) {
        std::string error;
        auto loaded = loadFacility(facilityFile, error);
        if (!loaded) {
            std::cerr << "panelhost: " << error << "\n";
            return 2;
        }
        facility = std::move(*loaded);
    } else {
        facility = defaultFacility();
    }
    if (dumpFacility) {
        std::cout << facilityToJson(facility);
        return 0;
    }

    std::optional<Scenario> scenario;
    if (!scenarioFile.empty()) {
        std::vector<std::string> errors;
        scenario = loadScenario(scenarioFile, errors);
        if (!scenario) {
            for (const auto& e : errors) {
                std::cerr << e << "\n";
            }
            return 2;
        }
    }

    if (!panelDir.empty()) {
        if (const std::string why = notADirectory(panelDir); !why.empty()) {
            std::cerr << "panelhost: --panel-dir " << printable(panelDir) << ": " << why << "\n";
            return 2;
        }
    }

    std::string webAddress;
    int webPort = 0;
    if (!web.empty() && !splitAddress(web, webAddress, webPort)) {
        std::cerr << "panelhost: --web " << printable(web, 80) << ": expected [ADDRESS:]PORT\n";
        return 2;
    }
#if !defined(PANELHOST_HAVE_WEB)
    if (!web.empty()) {
        std::cerr << "panelhost: --web is not available in this build\n";
        return 2;
    }
#endif

    TrafficPrinter printer(std::cout, std::cerr);
    printer.setMode(quiet                              ? LogMode::Off
                    : scenario && scenario->startupLog ? *scenario->startupLog
                                                       : LogMode::Full);
    printer.setLocation("start-up");
    Session session(std::move(facility), panelDir);
    session.addObserver(&printer);
    if (!captureFile.empty()) {
        std::string error;
        const std::string what = "written by panelhost: " + library +
                                 (scenarioFile.empty() ? "" : ", scenario " + scenarioFile);
        if (!session.capture(captureFile, {what}, error)) {
            std::cerr << "panelhost: " << error << "\n";
            return 2;
        }
    }

    printer.beginGroup();
    Outcome loaded = session.load(library);
    printer.endGroup("start-up");
    if (!loaded.ok) {
        std::cerr << "panelhost: " << printable(loaded.error) << "\n";
        return 2;
    }
    if (const std::string warning = panelDirectoryWarning(session.host()); !warning.empty()) {
        std::cerr << "\npanelhost: warning: " << warning << "\n\n";
    }

#if defined(PANELHOST_HAVE_WEB)
    if (!web.empty()) {
        printer.setLocation("web");
        WebOptions options;
        options.address = webAddress;
        options.port = webPort;
        options.token = webToken;
        options.allowHosts = allowHosts;
        const int status = webMain(session, options);
        return captureKept(session) ? status : 1;
    }
#endif

    int failures = 0;
    if (scenario) {
        RunOptions options;
        options.echo = !quiet;
        options.quiet = quiet;
        options.strict = strict;
        options.fullLists = fullLists;
        ScenarioRunner runner(session, printer, std::cout, std::cerr, options);
        failures += runner.run(*scenario).failures;
    }
    if (realTime > 0) {
        printer.setLocation("real time");
        runRealTime(session, printer, realTime);
    }
    if (show) {
        showPanels(session, std::cout, "", fullLists);
    }
    printer.setLocation("tear-down");
    printer.beginGroup();
    session.destroy();
    printer.endGroup("tear-down");

    printer.printHeldBack();
    // Every problem of the run counts, the start-up's and the tear-down's too.
    const ProblemCounts counts = session.problemCounts();
    const bool failed = failures > 0 || counts.errors > 0 || (strict && counts.warnings > 0) ||
                        !captureKept(session);
    if (scenario && (!quiet || failed)) {
        std::cout << printable(scenarioFile) << ": " << scenario->steps.size() << " lines, "
                  << failures << " failed, " << counts.errors << " host errors, " << counts.warnings
                  << " warnings\n";
    }
    if (failed) {
        std::cerr << "panelhost: failed (" << failures << " failed lines, " << counts.errors
                  << " host errors, " << counts.warnings << " warnings)\n";
    }
    return failed ? 1 : 0;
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

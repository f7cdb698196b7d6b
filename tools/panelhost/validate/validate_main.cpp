#include "validate.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <CLI/CLI.hpp>

#include "check.h"
#include "check_child.h"
#include "input_file.h"
#include "option_values.h"
#include "progress_line.h"
#include "quote.h"
#include "report.h"
#include "runner.h"
#include "script_library.h"
#include "version.h"

namespace {

using namespace panelhost::validate;

std::uint64_t randomSeed() {
    std::random_device device;
    const std::uint64_t time =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Short enough to type back.
    return ((static_cast<std::uint64_t>(device()) ^ time) % 4000000000u) + 1;
}

bool holdsLayouts(const std::filesystem::path& directory) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        if (entry.path().extension() == ".zarn_ui") {
            return true;
        }
    }
    return false;
}

// The library's own folder when it holds layout files, else the layouts beside panelhost.
std::string defaultPanelDirectory(const std::string& library) {
    const std::filesystem::path own = std::filesystem::path(library).parent_path();
    const std::filesystem::path beside = panelhost::programDirectory() / "layouts";
    if (!holdsLayouts(own) && holdsLayouts(beside)) {
        return beside.string();
    }
    return own.string();
}

} // namespace

int validateMain(int argc, char** argv) {
#if defined(_WIN32)
    // A copy of this program started by the runner for one check.
    if (std::vector<std::string> arguments(argv, argv + argc); isCheckChild(arguments)) {
        return checkChildMain(std::move(arguments));
    }
#endif
    CLI::App app{"Runs a battery of named checks against a script library, each in a child "
                 "process of its own, and says whether it keeps the channel's contract.",
                 "panelhost validate"};
    // Paths may begin with '/' (under Wine too): options are only ever "--name".
    app.allow_windows_style_options(false);
    Options options;
    std::string panelDir;
    bool panelDirGiven = false;
    std::string seedText;
    std::string junit;
    std::vector<std::string> only;
    std::string timeoutText, strictnessText, jobsText;
    bool list = false;

    app.add_option("LIBRARY", options.library, "the script library to check");
    app.add_option("--panel-dir", panelDir,
                   "the panel directory passed to the library (default: the library's folder if "
                   "it holds layout files, else the layouts beside panelhost)")
        ->each([&](const std::string&) { panelDirGiven = true; });
    app.add_option("--strictness", strictnessText,
                   "1 to 10 (default 5): more and longer storms and idle windows as it rises; "
                   "a slow call or a text over 64 KiB warns, at 10 it fails");
    app.add_option("--seed", seedText, "the seed of the random events (default: a new one)");
    app.add_option("--junit", junit, "also write a JUnit XML report to this file");
    app.add_option("--check", only, "run only this check (repeatable)")->allow_extra_args(false);
    app.add_option("--timeout", timeoutText,
                   "seconds one event may take before its check counts as hung, 0.001 to 3600 "
                   "(default 10, up to 20 at strictness 10); a whole check may take 20 times that");
    const unsigned cores = std::thread::hardware_concurrency();
    options.jobs = static_cast<int>(std::clamp(cores, 1u, 8u));
    app.add_option("--jobs", jobsText,
                   "checks run at the same time, each in its own process, 1 to 64 (default: the "
                   "number of cores, at most 8)");
    app.add_flag("--strict-warnings", options.strictWarnings,
                 "a check with warnings fails the run too (exit status 1)");
    app.add_flag("--list", list, "list the checks and exit");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    if (list) {
        for (const CheckDefinition& definition : allChecks()) {
            std::cout << definition.name << "  " << definition.summary;
            if (definition.minStrictness > 1) {
                std::cout << " (from strictness " << definition.minStrictness << ")";
            }
            std::cout << "\n";
        }
        return 0;
    }
    if (options.library.empty()) {
        std::cerr << "panelhost validate: LIBRARY is required\n" << app.help();
        return 2;
    }
    if (const std::string kind = panelhost::notARegularFile(options.library); !kind.empty()) {
        std::cerr << "panelhost validate: " << panelhost::printable(options.library) << ": " << kind
                  << "\n";
        return 2;
    }
    if (panelDirGiven && !panelDir.empty()) {
        if (const std::string why = panelhost::notADirectory(panelDir); !why.empty()) {
            std::cerr << "panelhost validate: --panel-dir " << panelhost::printable(panelDir)
                      << ": " << why << "\n";
            return 2;
        }
    }
    options.panelDir = panelDirGiven ? panelDir : defaultPanelDirectory(options.library);

    // Every number option is range-checked; a bad one is a usage error.
    std::string error;
    const auto number = [&](const char* option, const std::string& text, long long min,
                            long long max, auto& into) {
        if (text.empty() || !error.empty()) {
            return;
        }
        if (const auto value = panelhost::wholeOption(option, text, min, max, error)) {
            into = static_cast<std::remove_reference_t<decltype(into)>>(*value);
        }
    };
    number("--strictness", strictnessText, 1, 10, options.strictness);
    number("--jobs", jobsText, 1, 64, options.jobs);
    options.seed = seedText.empty() ? randomSeed() : 0;
    number("--seed", seedText, 0, 999999999999999999LL, options.seed);
    if (!timeoutText.empty() && error.empty()) {
        if (const auto seconds =
                panelhost::secondsOption("--timeout", timeoutText, 0.001, 3600, error)) {
            options.timeout = std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
        }
    }
    if (!error.empty()) {
        std::cerr << "panelhost validate: " << error << "\n";
        return 2;
    }

    std::vector<const CheckDefinition*> checks;
    for (const CheckDefinition& definition : allChecks()) {
        bool wanted = only.empty();
        for (const std::string& name : only) {
            wanted = wanted || name == definition.name;
        }
        if (wanted) {
            checks.push_back(&definition);
        }
    }
    for (const std::string& name : only) {
        bool known = false;
        for (const CheckDefinition& definition : allChecks()) {
            known = known || name == definition.name;
        }
        if (!known) {
            std::cerr << "panelhost validate: no check named " << name << " (--list shows them)\n";
            return 2;
        }
    }

    printHeader(std::cout, options);
    std::cout << panelhost::libraryVersionLine(options.library) << "\n\n";
    std::cout.flush();
    // On a terminal one line shows the progress; in a pipe, or when CI reads the JUnit report,
    // only the report is printed.
    ProgressLine progress(junit.empty() ? stdout : nullptr);
    const std::vector<CheckResult> results = runChecks(
        checks, options,
        [&](const CheckResult& result) {
            progress.clear();
            printResult(std::cout, result, options);
            std::cout.flush();
        },
        [&](const RunProgress& now) { progress.update(now); });
    progress.clear();
    printSummary(std::cout, results, options);

    if (!junit.empty()) {
        std::string error;
        if (!writeJUnit(junit, results, options, error)) {
            std::cerr << "panelhost validate: " << error << "\n";
            return 2;
        }
    }
    for (const CheckResult& result : results) {
        if (failsTheRun(result, options)) {
            return 1;
        }
    }
    return 0;
}

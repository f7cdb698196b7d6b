#include "validate.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "check.h"
#include "check_child.h"
#include "host_command.h"
#include "report.h"
#include "runner.h"
#include "script_library.h"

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
    double timeoutSeconds = 0;
    bool list = false;

    app.add_option("LIBRARY", options.library, "the script library to check");
    app.add_option("--panel-dir", panelDir,
                   "the panel directory passed to the library (default: the library's folder if "
                   "it holds layout files, else the layouts beside panelhost)")
        ->each([&](const std::string&) { panelDirGiven = true; });
    app.add_option("--strictness", options.strictness,
                   "1 to 10: more and longer storms as it rises; at 10 a slow call fails")
        ->check(CLI::Range(1, 10))
        ->default_val(5);
    app.add_option("--seed", seedText, "the seed of the random events (default: a new one)");
    app.add_option("--junit", junit, "also write a JUnit XML report to this file");
    app.add_option("--check", only, "run only this check (repeatable)")->allow_extra_args(false);
    app.add_option("--timeout", timeoutSeconds,
                   "seconds one event may take before its check counts as hung (default 10, up "
                   "to 20 at strictness 10); a whole check may take 20 times that")
        ->check(CLI::PositiveNumber);
    const unsigned cores = std::thread::hardware_concurrency();
    options.jobs = static_cast<int>(std::clamp(cores, 1u, 8u));
    app.add_option("--jobs", options.jobs,
                   "checks run at the same time, each in its own process (default: the number "
                   "of cores, at most 8)")
        ->check(CLI::Range(1, 64));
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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options.library, ec)) {
        std::cerr << "panelhost validate: " << options.library << ": no such library file\n";
        return 2;
    }
    options.panelDir = panelDirGiven ? panelDir : defaultPanelDirectory(options.library);
    if (seedText.empty()) {
        options.seed = randomSeed();
    } else {
        const auto seed = panelhost::parsePlainDecimal(seedText, 0, LLONG_MAX);
        if (!seed) {
            std::cerr << "panelhost validate: --seed " << seedText << " is not a decimal number\n";
            return 2;
        }
        options.seed = static_cast<std::uint64_t>(*seed);
    }
    if (timeoutSeconds > 0) {
        options.timeout = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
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
    std::cout.flush();
    const std::vector<CheckResult> results =
        runChecks(checks, options, [&](const CheckResult& result) {
            printResult(std::cout, result, options);
            std::cout.flush();
        });
    printSummary(std::cout, results, options);

    if (!junit.empty()) {
        std::string error;
        if (!writeJUnit(junit, results, options, error)) {
            std::cerr << "panelhost validate: " << error << "\n";
            return 2;
        }
    }
    for (const CheckResult& result : results) {
        if (result.status == CheckResult::Status::Failed) {
            return 1;
        }
    }
    return 0;
}

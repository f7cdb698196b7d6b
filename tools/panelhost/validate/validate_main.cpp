/*
 * Puts the "validate" subcommand on the program's command line and turns its arguments into one
 * run of the checks. The parser writes straight into a shared Arguments object. After the parse,
 * the function handed back to the caller reads that object, lets settle fill in the defaults and
 * pick the checks, and gives both to runBattery. There the checks' results come back through
 * callbacks that print to standard output, and the last step reduces them to an exit status.
 */
#include "validate_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checks/check.h"
#include "input_file.h"
#include "layout.h"
#include "option_values.h"
#include "quote.h"
#include "runner/check_child.h"
#include "runner/progress_line.h"
#include "runner/report.h"
#include "runner/runner.h"
#include "script_library.h"
#include "version.h"

namespace panelhost {
namespace {

using namespace validate;

constexpr long long highestSeed = 999999999999999999LL;

// The command line as given, before what it names is looked at.
struct Arguments {
    Options options;
    std::string panelDir;
    std::string shippedLayouts;
    std::string junit;
    std::vector<std::string> only;
    // In seconds, as typed. The zero never reaches the options, because settle converts this only
    // when --timeout was given.
    double timeout = 0;
    bool list = false;
    // These three are owned by the parser. Their count() tells an option that was given from one
    // left out, which the bound value alone cannot show: "--seed 0" is a real seed.
    const CLI::Option* panelDirOption = nullptr;
    const CLI::Option* seedOption = nullptr;
    const CLI::Option* timeoutOption = nullptr;
};

std::uint64_t randomSeed() {
    std::random_device device;
    // The clock is mixed in because random_device may repeat the same sequence in every run on
    // some implementations. The remainder is 0 to 3999999999, so the seed is 1 to 4000000000, well
    // below highestSeed.
    const std::uint64_t time =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Short enough to type back.
    return ((static_cast<std::uint64_t>(device()) ^ time) % 4000000000u) + 1;
}

// The library's own folder when it holds layout files, else the layouts panelhost ships with.
std::string defaultPanelDirectory(const std::string& library, const std::string& shipped) {
    // Empty for a bare file name such as "checks.so". The library's own folder is also the answer
    // when neither place holds layouts.
    const std::filesystem::path own = std::filesystem::path(library).parent_path();
    if (!holdsLayouts(own) && holdsLayouts(shipped)) {
        return shipped;
    }
    return own.string();
}

// Binds each option to a field of a by reference, so a must stay at the same address until the
// parse is over.
void addOptions(CLI::App& command, Arguments& a) {
    // Paths may begin with '/' (under Wine too): options are only ever "--name".
    command.allow_windows_style_options(false);
    // Not marked as required, so that --list works without a library; settle asks for it instead.
    command.add_option("LIBRARY", a.options.library, "the script library to check");
    a.panelDirOption = command.add_option(
        "--panel-dir", a.panelDir,
        "the panel directory passed to the library (default: the library's folder if it holds "
        "layout files, else the layouts panelhost ships with)");
    command
        .add_option("--strictness", a.options.strictness,
                    "1 to 10 (default 5): more and longer storms and idle windows as it rises; a "
                    "slow call or a text over 64 KiB warns, at 10 it fails (--list shows what "
                    "each level asks)")
        ->check(wholeIn(lowestStrictness, highestStrictness));
    a.seedOption = command
                       .add_option("--seed", a.options.seed,
                                   "the seed of the random events, 0 to 999999999999999999 "
                                   "(default: a new one)")
                       ->check(wholeIn(0, highestSeed));
    command.add_option("--junit", a.junit, "also write a JUnit XML report to this file");
    // Takes as many values as follow it: "--check a,b c" gives three names, and a LIBRARY written
    // after them is taken for a name too.
    command
        .add_option("--check", a.only,
                    "run only these checks: one name or more, after one --check or each after "
                    "its own, blank- or comma-separated (--list shows them)")
        ->delimiter(',');
    a.timeoutOption =
        command
            .add_option("--timeout", a.timeout,
                        "seconds one event may take before its check counts as hung, 0.001 to "
                        "3600 (default 10, up to 20 at strictness 10); a whole check may take 20 "
                        "times that")
            ->check(secondsIn(0.001, 3600));
    // Set before the option is bound, so it stays unless --jobs overwrites it.
    a.options.jobs = defaultJobs();
    command
        .add_option("--jobs", a.options.jobs,
                    "checks run at the same time, each in its own process, 1 to 64 (default: "
                    "the CPUs this process may use, at most 8)")
        ->check(wholeIn(1, 64));
    command.add_flag("--strict-warnings", a.options.strictWarnings,
                     "a check with warnings fails the run too (exit status 1)");
    command.add_flag("--list", a.list,
                     "list the checks and what the strictness asks of them, and exit");
}

void listChecks(std::ostream& out, int strictness) {
    for (const CheckDefinition& definition : allChecks()) {
        out << definition.name << "  " << definition.summary;
        if (runsFrom(definition.name) > lowestStrictness) {
            out << " (from strictness " << runsFrom(definition.name) << ")";
        }
        out << "\n";
    }
    out << "\n";
    printStrictness(out, Strictness::at(strictness));
}

// What the parser cannot check: the files the arguments name and the names of the checks. The
// checks to run, or nothing after a message.
std::optional<std::vector<const CheckDefinition*>> settle(Arguments& a, const CLI::App& command) {
    Options& options = a.options;
    // Names are looked at before LIBRARY. In "--check a lib.so" the path has become a name and the
    // library is empty, so the message about the unknown name can tell the user about the order.
    for (const std::string& name : a.only) {
        if (findCheck(name) == nullptr) {
            std::cerr << "panelhost validate: no check named " << printable(name, 80)
                      << " (--list shows them"
                      << (options.library.empty() ? "; the LIBRARY comes before --check" : "")
                      << ")\n";
            return std::nullopt;
        }
    }
    if (options.library.empty()) {
        std::cerr << "panelhost validate: LIBRARY is required\n" << command.help();
        return std::nullopt;
    }
    if (const std::string kind = notARegularFile(options.library); !kind.empty()) {
        std::cerr << "panelhost validate: " << printable(options.library) << ": " << kind << "\n";
        return std::nullopt;
    }
    // A --panel-dir given as an empty string counts as given: it skips the directory check and is
    // passed on as it is, without the default.
    const bool panelDirGiven = a.panelDirOption->count() > 0;
    if (panelDirGiven && !a.panelDir.empty()) {
        if (const std::string why = notADirectory(a.panelDir); !why.empty()) {
            std::cerr << "panelhost validate: --panel-dir " << printable(a.panelDir) << ": " << why
                      << "\n";
            return std::nullopt;
        }
    }
    options.panelDir =
        panelDirGiven ? a.panelDir : defaultPanelDirectory(options.library, a.shippedLayouts);
    if (a.seedOption->count() == 0) {
        options.seed = randomSeed();
    }
    if (a.timeoutOption->count() > 0) {
        // The fraction of a millisecond is cut off: 1.5 becomes 1500 ms, 0.0015 becomes 1 ms.
        options.timeout = std::chrono::milliseconds(static_cast<long long>(a.timeout * 1000));
    }
    // Walks the full table rather than the names given, so checks run in table order and a name
    // given twice runs once. The pointers refer to the table's own entries, which must outlive the
    // run.
    std::vector<const CheckDefinition*> checks;
    for (const CheckDefinition& definition : allChecks()) {
        if (a.only.empty() ||
            std::find(a.only.begin(), a.only.end(), definition.name) != a.only.end()) {
            checks.push_back(&definition);
        }
    }
    return checks;
}

// The report as the checks end, the summary, the JUnit file; the exit status.
int runBattery(const Options& options, const std::vector<const CheckDefinition*>& checks,
               const std::string& junit) {
    printHeader(std::cout, options);
    std::cout << panelhost::libraryVersionLine(options.library) << "\n\n";
    // Flushed before any check's process starts, since a fork would copy text still in the buffer
    // and it could be printed twice.
    std::cout.flush();
    // On a terminal one line shows the progress; in a pipe, or when CI reads the JUnit report,
    // only the report is printed.
    ProgressLine progress(junit.empty() ? stdout : nullptr);
    std::size_t mostRunning = 0;
    const std::vector<CheckResult> results = runChecks(
        checks, options,
        [&](const CheckResult& result) {
            // The progress line has to go first, or the result would be printed onto the end of
            // it.
            progress.clear();
            printResult(std::cout, result, options);
            std::cout.flush();
        },
        [&](const RunProgress& now) {
            progress.update(now);
            mostRunning = now.mostRunning;
        });
    progress.clear();
    printSummary(std::cout, results, options, mostRunning);

    if (!junit.empty()) {
        std::string error;
        if (!writeJUnit(junit, results, options, error)) {
            std::cerr << "panelhost validate: " << error << "\n";
            // A report that cannot be written gives 2 even when every check passed or one failed;
            // the summary is already printed by then.
            return 2;
        }
    }
    const bool failed = std::any_of(results.begin(), results.end(),
                                    [&](const CheckResult& r) { return failsTheRun(r, options); });
    return failed ? 1 : 0;
}

} // namespace

std::function<std::optional<int>()> addValidateCommand(CLI::App& program,
                                                       const std::string& shippedLayouts) {
    CLI::App* command = program.add_subcommand(
        "validate", "Runs a battery of named checks against a script library, each in a child "
                    "process of its own, and says whether it keeps the channel's contract.");
    // The parser holds references into this object, and the returned function is its only owner.
    // The caller must therefore keep that function until the parse is done, and keep program alive
    // as long as the function may be called.
    auto arguments = std::make_shared<Arguments>();
    arguments->shippedLayouts = shippedLayouts;
    addOptions(*command, *arguments);
    return [command, arguments]() -> std::optional<int> {
        if (!command->parsed()) {
            return std::nullopt;
        }
        // Comes before settle, so listing needs no LIBRARY and ignores the names given to --check.
        if (arguments->list) {
            listChecks(std::cout, arguments->options.strictness);
            return 0;
        }
        const auto checks = settle(*arguments, *command);
        if (!checks) {
            return 2;
        }
        return runBattery(arguments->options, *checks, arguments->junit);
    };
}

std::optional<int> runCheckChild(int argc, char** argv) {
#if defined(_WIN32)
    // Skips the program's name, so argc must be at least 1.
    if (std::vector<std::string> arguments(argv + 1, argv + argc); isCheckChild(arguments)) {
        return checkChildMain(std::move(arguments));
    }
#else
    static_cast<void>(argc);
    static_cast<void>(argv);
#endif
    return std::nullopt;
}

} // namespace panelhost

// The emulator's cost against the panel's, per revertive of a shown slot: panelhost --quiet
// runs a scenario of revertives, each answered by the panel with one TP. Everything that runs
// inside the panel's callback (its library, its string library, what they call) is the panel's,
// except the host's answers to its commands; everything else is the emulator's, split by the
// steps a revertive takes through it. A run without revertives is taken from each count, so
// that loading, start-up and tear-down drop out.
#include <cstdio>

#include "callgrind.h"
#include "figure.h"
#include "figure_support.h"
#include "revertive_scenario.h"

namespace figures {
namespace {

constexpr std::size_t revertives = 100000;
// Target: the emulator at most this many times the panel.
constexpr double emulatorTarget = 2.0;

// The script's dispatcher, in the panel library, and the host's callback, in the emulator:
// counting toggles off on the way into the panel and on again on the way into the host.
const char* const panelCallback = "zarn_script_helper::callback*";
const char* const hostCallback = "panelhost::EmulatedHost::callback*";

// The emulator's steps, each counted by the functions that hold it (see countInstructions for
// how nested ones toggle); the rest of the emulator is the runner, the session and the loop
// around them.
struct Step {
    const char* what;
    std::vector<std::string> toggles;
};
const Step steps[] = {
    {"checking the line before the run", {"panelhost::checkScenario*"}},
    {"reading it again to run it", {"panelhost::ScenarioReader::next*"}},
    {"storing the slot and queueing its revertive", {"panelhost::EmulatedHost::storeSlot*"}},
    // Session::setSlot less the storing, with the panel left out and its TP counted in: the
    // revertive's record, the call into the script, its record and its judging.
    {"delivering it (the call, its record, its judging)",
     {"panelhost::Session::setSlot*", "panelhost::EmulatedHost::storeSlot*", panelCallback,
      hostCallback}},
    {"answering the panel's TP", {hostCallback}},
};
constexpr std::size_t stepCount = sizeof steps / sizeof steps[0];
constexpr std::size_t deliveringStep = 3; // counted with the TP, which is taken from it
constexpr std::size_t answeringStep = 4;

struct Counts {
    std::uint64_t all = 0;
    std::uint64_t panel = 0;
    std::uint64_t step[stepCount] = {};
};

std::optional<Counts> countRun(const Context& context, std::size_t n, std::string& error) {
    const TemporaryFile scenario("emulator_figure.scn");
    if (scenario.path().empty() || !writeRevertiveScenario(scenario.path(), n)) {
        error = "cannot write the scenario";
        return std::nullopt;
    }
    const std::vector<std::string> command = {
        context.panelhost, "--quiet",         "--library",  context.panelLibrary,
        "--panel-dir",     context.layoutDir, "--scenario", scenario.path()};
    Counts counts;
    const auto all = countInstructions(context, {}, command, error);
    const auto panel =
        all ? countInstructions(context, {panelCallback, hostCallback}, command, error)
            : std::nullopt;
    if (!panel) {
        return std::nullopt;
    }
    counts.all = *all;
    counts.panel = *panel;
    for (std::size_t i = 0; i < stepCount; ++i) {
        const auto step = countInstructions(context, steps[i].toggles, command, error);
        if (!step) {
            return std::nullopt;
        }
        counts.step[i] = *step;
    }
    return counts;
}

// Per revertive: the difference of the two runs' counts.
std::uint64_t perRevertive(std::uint64_t some, std::uint64_t none) {
    return (some - none) / revertives;
}

} // namespace

bool printEmulatorFigure(const Context& context, std::ostream& out, std::string& error) {
    const auto none = countRun(context, 0, error);
    if (!none) {
        return false;
    }
    const auto some = countRun(context, revertives, error);
    if (!some) {
        return false;
    }
    if (some->all < none->all || some->panel <= none->panel) {
        error = "the revertives cost nothing: did the panel run?";
        return false;
    }
    std::uint64_t step[stepCount];
    for (std::size_t i = 0; i < stepCount; ++i) {
        // A step whose functions the compiler folded into their callers would count nothing.
        if (some->step[i] <= none->step[i]) {
            error = std::string("nothing counted for ") + steps[i].what +
                    ": are its functions still there by those names?";
            return false;
        }
        step[i] = perRevertive(some->step[i], none->step[i]);
    }
    step[deliveringStep] -= step[answeringStep];
    const std::uint64_t all = perRevertive(some->all, none->all);
    const std::uint64_t panel = perRevertive(some->panel, none->panel);
    const std::uint64_t emulator = all - panel;
    std::uint64_t counted = 0;
    for (const std::uint64_t n : step) {
        counted += n;
    }
    if (counted > emulator) {
        error = "the steps count more than the whole emulator: do their functions nest?";
        return false;
    }
    const std::uint64_t rest = emulator - counted;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(emulator) / panel);
    char target[32];
    std::snprintf(target, sizeof target, "%.0f", emulatorTarget);
    out << "  " << grouped(revertives)
        << " revertives of slot 312, shown on panel 3, each answered with one TP; "
           "panelhost --quiet\n"
        << "  Vantrel:   " << grouped(panel) << " instructions per revertive\n"
        << "  emulator:  " << grouped(emulator) << " instructions per revertive\n";
    for (std::size_t i = 0; i < stepCount; ++i) {
        out << "    " << steps[i].what << ": " << grouped(step[i]) << "\n";
    }
    out << "    the runner, the session and the rest: " << grouped(rest) << "\n"
        << "  ratio:     " << ratio << " (target: at most " << target << ")\n";
    return true;
}

} // namespace figures

// The emulator's cost against the panel's, per revertive of a shown slot: panelhost --quiet
// runs a scenario of revertives, each answered by the panel with one TP. Everything that runs
// inside the panel's callback (its library, its string library, what they call) is the panel's,
// except the host's answers to its commands; everything else is the emulator's: reading the
// scenario, the session, the host, the records and the log. A run without revertives is taken
// from each count, so that loading, start-up and tear-down drop out.
#include <cstdio>

#include "callgrind.h"
#include "figure.h"
#include "figure_support.h"
#include "revertive_scenario.h"

namespace figures {
namespace {

constexpr std::size_t revertives = 100000;
// Target: the emulator at most this many times the panel.
constexpr double emulatorTarget = 3.0;

// The script's dispatcher, in the panel library; the host's callback, in the emulator.
const std::vector<std::string> panelOnly = {"zarn_script_helper::callback*",
                                            "panelhost::EmulatedHost::callback*"};
// Where the scenario's lines are read, for the check before the run and as it runs.
const std::vector<std::string> readingOnly = {"panelhost::ScenarioReader::read*"};

struct Counts {
    std::uint64_t all = 0;
    std::uint64_t panel = 0;
    std::uint64_t reading = 0;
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
    const auto all = countInstructions(context, {}, command, error);
    if (!all) {
        return std::nullopt;
    }
    const auto panel = countInstructions(context, panelOnly, command, error);
    if (!panel) {
        return std::nullopt;
    }
    const auto reading = countInstructions(context, readingOnly, command, error);
    if (!reading) {
        return std::nullopt;
    }
    return Counts{*all, *panel, *reading};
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
    if (some->all < none->all || some->panel <= none->panel || some->reading < none->reading) {
        error = "the revertives cost nothing: did the panel run?";
        return false;
    }
    const std::uint64_t all = (some->all - none->all) / revertives;
    const std::uint64_t panel = (some->panel - none->panel) / revertives;
    const std::uint64_t reading = (some->reading - none->reading) / revertives;
    const std::uint64_t emulator = all - panel;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f", static_cast<double>(emulator) / panel);
    char target[32];
    std::snprintf(target, sizeof target, "%.0f", emulatorTarget);
    out << "  " << grouped(revertives)
        << " revertives of slot 312, shown on panel 3, each answered with one TP; "
           "panelhost --quiet\n"
        << "  Vantrel:   " << grouped(panel) << " instructions per revertive\n"
        << "  emulator:  " << grouped(emulator) << " instructions per revertive\n"
        << "    reading the scenario's line (checked before the run, read again as it runs): "
        << grouped(reading) << "\n"
        << "    the session, the host, the records and the log: " << grouped(emulator - reading)
        << "\n"
        << "  ratio:     " << ratio << " (target: at most " << target << ")\n";
    return true;
}

} // namespace figures

// The panel's start-up and tear-down against the least they can cost: the copy-only floor sends
// the very texts the panel sent in a captured real run. Both run in startup_probe against the
// same host, which answers each command with the reply the capture holds for it. Each is counted
// twice: the script alone (the host's own instructions left out), and with the host's side, as a
// measure from outside the script sees it; the host's side is the same calls for both.
#include <cstdio>

#include "callgrind.h"
#include "figure.h"
#include "figure_support.h"
#include "startup_traffic.h"

namespace figures {
namespace {

// Target of the panel's start-up with the host's side: at most this many times the floor's.
constexpr double startupTarget = 2.0;

struct StartupCounts {
    std::uint64_t alone = 0;    // the script's own instructions
    std::uint64_t withHost = 0; // and the host's answers to its calls
};

std::optional<StartupCounts> startupInstructions(const Context& context, const std::string& library,
                                                 std::string& error) {
    const std::vector<std::string> command = {context.startupProbe, library,
                                              context.startupCapture};
    // Each entry and exit of the host's callback toggles the counting off and on again.
    const auto alone = countInstructions(
        context, {"measured_startup_and_teardown", "*ProbeHost::callback*"}, command, error);
    if (!alone) {
        return std::nullopt;
    }
    const auto withHost =
        countInstructions(context, {"measured_startup_and_teardown"}, command, error);
    if (!withHost) {
        return std::nullopt;
    }
    return StartupCounts{*alone, *withHost};
}

std::string ratio(std::uint64_t a, std::uint64_t b) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(a) / static_cast<double>(b));
    return text;
}

// Right-aligned in width characters.
std::string column(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

} // namespace

bool printStartupFigure(const Context& context, std::ostream& out, std::string& error) {
    const auto traffic = readStartupTraffic(context.startupCapture, error);
    if (!traffic) {
        return false;
    }
    const auto panel = startupInstructions(context, context.panelLibrary, error);
    if (!panel) {
        return false;
    }
    const auto floor = startupInstructions(context, context.floorLibrary, error);
    if (!floor) {
        return false;
    }
    char target[32];
    std::snprintf(target, sizeof target, "%.0f", startupTarget);
    constexpr std::size_t alone = 16;
    constexpr std::size_t withHost = 22;
    out << "  " << traffic->commandCount() << " commands (" << traffic->startup.size()
        << " start-up, " << traffic->teardown.size() << " tear-down), "
        << grouped(traffic->textBytes()) << " bytes of command text; instructions:\n"
        << "                   " << column("the script alone", alone)
        << column("with the host's side", withHost) << "\n"
        << "  Vantrel:         " << column(grouped(panel->alone), alone)
        << column(grouped(panel->withHost), withHost) << "\n"
        << "  copy-only floor: " << column(grouped(floor->alone), alone)
        << column(grouped(floor->withHost), withHost) << "\n"
        << "  ratio:           " << column(ratio(panel->alone, floor->alone), alone)
        << column(ratio(panel->withHost, floor->withHost), withHost) << " (target: at most "
        << target << ")\n";
    return true;
}

} // namespace figures

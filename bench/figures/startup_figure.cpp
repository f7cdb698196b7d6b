// The panel's start-up and tear-down against the least they can cost: the copy-only floor sends
// the very texts the panel sent in a captured real run. Both run in startup_probe against the
// same host, whose own instructions are left out.
#include <cstdio>

#include "callgrind.h"
#include "figure.h"
#include "figure_support.h"
#include "startup_traffic.h"

namespace figures {
namespace {

// Target of the panel's start-up: at most this many times the floor.
constexpr double startupTarget = 5.0;

std::optional<std::uint64_t> startupInstructions(const Context& context, const std::string& library,
                                                 std::string& error) {
    return countInstructions(context, {"measured_startup_and_teardown", "*ProbeHost::callback*"},
                             {context.startupProbe, library, context.startupCapture}, error);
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
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f", static_cast<double>(*panel) / *floor);
    char target[32];
    std::snprintf(target, sizeof target, "%.0f", startupTarget);
    out << "  " << traffic->commandCount() << " commands (" << traffic->startup.size()
        << " start-up, " << traffic->teardown.size() << " tear-down), "
        << grouped(traffic->textBytes()) << " bytes of command text\n"
        << "  Vantrel:          " << grouped(*panel) << " instructions\n"
        << "  copy-only floor:  " << grouped(*floor) << " instructions\n"
        << "  ratio:            " << ratio << " (target: at most " << target << ")\n";
    return true;
}

} // namespace figures

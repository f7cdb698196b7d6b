// A storm's events as a scenario: each event the step a scenario makes of it, the commands the
// first build sent for it the step's checks, and at the event where the builds differ the
// commands of the second build that the first did not send, as checks that they are not sent.
// Events a scenario cannot make (odd type codes, null records, presses no user can make,
// revertives no host owes, ticks of timers not running) stand as comments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "script_library.h"
#include "storm_event.h"
#include "storm_host.h"

namespace panelhost {

class EmulatedHost;

// The step a scenario makes of the event on a host as it stands before it; nothing, and why in
// why, when a scenario cannot make it.
std::optional<std::string> scenarioStep(const storm::StormEvent& event, const EmulatedHost& host,
                                        std::string* why = nullptr);

struct StormScenario {
    std::string text;
    int leftOut = 0; // events written as comments
};

// header: comment lines (each begins with "# ") put before the steps.
StormScenario writeStormScenario(const ScriptLibrary& a, const ScriptLibrary& b,
                                 const storm::StormHost& host, const std::string& panelDirectory,
                                 const std::vector<storm::StormEvent>& events,
                                 const std::string& header);

struct ScenarioVerdict {
    bool passesOnA = false;
    bool failsOnB = false;
    std::string text; // what the two runs said, in a line or two
};

// Runs the scenario against each library as panelhost does, with the facility and the panel
// directory; a run passes with no failed line and no host error.
ScenarioVerdict runOnBoth(const std::string& scenario, const std::string& libraryA,
                          const std::string& libraryB, const Facility& facility,
                          const std::string& panelDirectory);

} // namespace panelhost

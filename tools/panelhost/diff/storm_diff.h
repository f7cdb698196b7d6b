// diff from storms: two builds driven side by side by the storms, stretch after stretch, each
// stretch on a host of its own drawn from the seed (facility, panel directory form, replies);
// where they differ, the stretch's events shortened to the fewest that still show a
// difference, and written as a scenario that is run against both builds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diff.h"
#include "facility.h"
#include "script_library.h"
#include "storm_event.h"
#include "storm_host.h"

namespace panelhost {

struct StormDiffOptions {
    std::string libraryA; // the files, for the scenario's runs
    std::string libraryB;
    Facility facility = defaultFacility();
    bool varyFacility = true; // false: every stretch serves the facility as it is
    std::string panelDirectory;
    std::uint64_t seed = 1;
    int events = 5000;
    std::size_t contextCalls = 5;
    bool shorten = true;
};

// The events that still show a difference, and the scenario made of them.
struct ShortenedDifference {
    std::vector<storm::StormEvent> events;
    int stretch = 0;       // the stretch they come from
    std::size_t from = 0;  // how many events the stretch had up to the difference
    storm::StormHost host; // as simple as it could be made with the difference still there
    // What the difference needs of the stretch's host that the emulator's scenarios do not
    // give: the directory form, the varied replies. Empty when a scenario can show it.
    std::vector<std::string> needs;
    DiffOutcome outcome;
    int replays = 0; // runs of the pair the shortening took
    std::string scenario;
    // Whether the scenario, run against each build with the host's facility, passes on the
    // first and fails on the second, and what each run said.
    bool scenarioShows = false;
    std::string verdict;
    // Why a scenario cannot show the difference, where that is known before it runs.
    std::string limits;
};

struct StormDiffOutcome {
    DiffOutcome outcome;
    int stretches = 0;
    int eventsMade = 0;
    bool facilityDrawn = false; // each stretch drew its facility
    // The host of the stretch that differs first, or of the first one.
    std::optional<storm::StormHost> host;
    int stretch = 0; // its number, from 1
    // The first difference shortened; when a scenario cannot show it, the first of a few
    // later stretches' differences that a scenario shows.
    std::optional<ShortenedDifference> shortened;
};

StormDiffOutcome diffFromStorms(const ScriptLibrary& a, const ScriptLibrary& b,
                                const StormDiffOptions& options);

// The lines diff prints after the difference: the stretch's host and the shortened events as
// a scenario, with what its runs said.
void printStormDiff(std::ostream& out, const StormDiffOutcome& outcome);

} // namespace panelhost

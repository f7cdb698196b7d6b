// diff from the storms: stretch after stretch, each on a host of its own drawn from the seed,
// the events planned from what the first build set up on its host and made to both.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "build_pair.h"
#include "capture_format.h"
#include "shorten.h"
#include "storm.h"
#include "storm_diff.h"
#include "storm_scenario.h"

namespace panelhost {
namespace {

using storm::StormEvent;
using storm::StormHost;

// A stretch is one script object in each build, from its creation to its destruction.
constexpr int shortestStretch = 100;
constexpr int longestStretch = 1000;
// Runs of the two builds a shortening may take.
constexpr int shorteningBudget = 3000;
// Differences shortened, looking for one that a scenario shows.
constexpr int mostShortenings = 4;

BuildPair::Label stormLabel(int stretch, int before) {
    return [stretch, before](BuildPair::Phase phase, int event) {
        switch (phase) {
        case BuildPair::Phase::Start:
            return "the start of stretch " + std::to_string(stretch) + ", before event " +
                   std::to_string(before + 1) + " of the storm";
        case BuildPair::Phase::End:
            return "the end of stretch " + std::to_string(stretch) + ", after event " +
                   std::to_string(before + event) + " of the storm";
        case BuildPair::Phase::Event:
            break;
        }
        return "event " + std::to_string(before + event) + " of the storm";
    };
}

// The events made again to a new object in each build, on the host. With steps given, whether
// a scenario could make each event, as the first build's host stood before it, until the
// builds differ.
DiffOutcome replay(const ScriptLibrary& a, const ScriptLibrary& b, const StormHost& host,
                   const StormDiffOptions& options, const std::vector<StormEvent>& events,
                   std::vector<bool>* steps = nullptr) {
    StormedBuild first(a, host, options.panelDirectory);
    StormedBuild second(b, host, options.panelDirectory);
    const auto count = static_cast<int>(events.size());
    BuildPair pair(first, second, 0, options.contextCalls,
                   [count](BuildPair::Phase phase, int event) {
                       const std::string of = " of the " + std::to_string(count) + " shortened";
                       switch (phase) {
                       case BuildPair::Phase::Start:
                           return "the start, before event 1" + of;
                       case BuildPair::Phase::End:
                           return "the end, after event " + std::to_string(event) + of;
                       case BuildPair::Phase::Event:
                           break;
                       }
                       return "event " + std::to_string(event) + of;
                   });
    pair.start();
    for (const StormEvent& event : events) {
        if (!pair.alive()) {
            break;
        }
        if (steps != nullptr) {
            steps->push_back(scenarioStep(event, first.host()).has_value());
        }
        storm::deliver(pair, event);
    }
    pair.finish();
    return pair.take();
}

// Whether the events show a difference and a scenario can make each of them.
bool differsInAScenario(const ScriptLibrary& a, const ScriptLibrary& b, const StormHost& host,
                        const StormDiffOptions& options, const std::vector<StormEvent>& events) {
    std::vector<bool> steps;
    const bool differs = replay(a, b, host, options, events, &steps).difference.has_value();
    return differs && std::all_of(steps.begin(), steps.end(), [](bool step) { return step; });
}

std::vector<StormEvent> pick(const std::vector<StormEvent>& events,
                             const std::vector<std::size_t>& indices) {
    std::vector<StormEvent> picked;
    picked.reserve(indices.size());
    for (std::size_t i : indices) {
        picked.push_back(events[i]);
    }
    return picked;
}

std::vector<std::string> needsOf(const StormHost& host) {
    std::vector<std::string> needs;
    if (host.directory != storm::DirectoryForm::Plain) {
        needs.push_back("the panel directory given " + storm::describe(host.directory));
    }
    if (host.replyPercent > 0) {
        needs.push_back("the host's other replies to " + std::to_string(host.replyPercent) +
                        "% of the commands");
    }
    return needs;
}

ShortenedDifference shortenDifference(const ScriptLibrary& a, const ScriptLibrary& b,
                                      const StormHost& stretchHost,
                                      const std::vector<StormEvent>& events,
                                      const StormDiffOptions& options, int stretch) {
    ShortenedDifference s;
    s.stretch = stretch;
    s.from = events.size();
    s.host = stretchHost;
    std::vector<StormEvent> kept = events;
    auto shortenOn = [&](const StormHost& host, bool inAScenario) {
        int tries = 0;
        const auto indices = shortestFailing(
            kept.size(),
            [&](const std::vector<std::size_t>& part) {
                const auto some = pick(kept, part);
                return inAScenario ? differsInAScenario(a, b, host, options, some)
                                   : replay(a, b, host, options, some).difference.has_value();
            },
            shorteningBudget - s.replays, &tries);
        s.replays += tries;
        kept = pick(kept, indices);
    };
    // First the events a scenario can make, on the host a scenario has, if they show a
    // difference without the others.
    StormHost plain = s.host;
    plain.directory = storm::DirectoryForm::Plain;
    plain.replyPercent = 0;
    std::vector<bool> steps;
    replay(a, b, plain, options, kept, &steps);
    ++s.replays;
    std::vector<StormEvent> made;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i]) {
            made.push_back(kept[i]);
        }
    }
    ++s.replays;
    if (differsInAScenario(a, b, plain, options, made)) {
        kept = std::move(made);
        s.host = plain;
        shortenOn(s.host, true);
    } else {
        shortenOn(s.host, false);
    }
    // Else the host as a scenario's is, where the difference stays without the rest.
    StormHost plainDirectory = s.host;
    plainDirectory.directory = storm::DirectoryForm::Plain;
    StormHost plainReplies = s.host;
    plainReplies.replyPercent = 0;
    for (const StormHost* simpler : {&plain, &plainDirectory, &plainReplies}) {
        if (needsOf(*simpler).size() >= needsOf(s.host).size()) {
            continue;
        }
        ++s.replays;
        if (replay(a, b, *simpler, options, kept).difference) {
            s.host = *simpler;
            shortenOn(s.host, false);
            break;
        }
    }
    s.needs = needsOf(s.host);
    s.events = kept;
    s.outcome = replay(a, b, s.host, options, kept);

    const std::string header =
        "# The events of panelhost diff --seed " + std::to_string(options.seed) +
        " that show where\n#   " + options.libraryA + "\n# and\n#   " + options.libraryB +
        "\n# differ: " + std::to_string(kept.size()) + " of the " + std::to_string(s.from) +
        " events of stretch " + std::to_string(stretch) +
        ", shortened. Run it with the stretch's facility\n# (panelhost diff ... "
        "--write-facility FILE):\n#   panelhost --library LIBRARY --facility FILE "
        "--scenario THIS_FILE\n";
    const StormScenario written =
        writeStormScenario(a, b, s.host, options.panelDirectory, kept, header);
    s.scenario = written.text;
    const ScenarioVerdict verdict = runOnBoth(s.scenario, options.libraryA, options.libraryB,
                                              s.host.facility, options.panelDirectory);
    s.scenarioShows = verdict.passesOnA && verdict.failsOnB;
    s.verdict = verdict.text;
    if (kept.empty()) {
        s.limits = "the difference comes in the start-up or the destruction, where a scenario "
                   "checks nothing but the host's errors";
    } else if (written.leftOut > 0) {
        s.limits = "a scenario cannot make " + std::to_string(written.leftOut) + " of the " +
                   std::to_string(kept.size()) +
                   " events the difference needs; they stand in it as comments";
    }
    return s;
}

} // namespace

StormDiffOutcome diffFromStorms(const ScriptLibrary& a, const ScriptLibrary& b,
                                const StormDiffOptions& options) {
    StormDiffOutcome result;
    result.facilityDrawn = options.varyFacility;
    storm::Rng master(options.seed);
    storm::StormHosts hosts(master, options.facility, options.varyFacility);
    std::size_t callsAlike = 0;
    int shortenings = 0;
    while (result.eventsMade < options.events) {
        ++result.stretches;
        StormHost host = hosts.next();
        const int length = std::min(options.events - result.eventsMade,
                                    master.between(shortestStretch, longestStretch));
        const std::uint64_t eventSeed = master.next();

        std::vector<StormEvent> events;
        StormedBuild first(a, host, options.panelDirectory);
        StormedBuild second(b, host, options.panelDirectory);
        BuildPair pair(first, second, eventSeed, options.contextCalls,
                       stormLabel(result.stretches, result.eventsMade));
        pair.start();
        if (pair.alive()) {
            storm::runStorm(pair, length, storm::userMix, &events);
        }
        pair.finish();
        result.eventsMade += static_cast<int>(events.size());
        if (!result.host) {
            result.host = host;
            result.stretch = result.stretches;
        }
        DiffOutcome outcome = pair.take();
        if (outcome.difference) {
            if (!result.outcome.difference) {
                callsAlike += outcome.callsAlike;
                result.outcome = std::move(outcome);
                result.host = host;
                result.stretch = result.stretches;
            }
            if (!options.shorten) {
                break;
            }
            ShortenedDifference shortened =
                shortenDifference(a, b, host, events, options, result.stretches);
            const bool shows = shortened.scenarioShows;
            if (!result.shortened || shows) {
                result.shortened = std::move(shortened);
            }
            // A later stretch may differ in a way a scenario shows.
            if (shows || ++shortenings == mostShortenings) {
                break;
            }
            continue;
        }
        if (!result.outcome.difference) {
            callsAlike += outcome.callsAlike;
        }
        if (events.empty()) {
            break; // the objects died at their start
        }
    }
    result.outcome.callsAlike = callsAlike;
    return result;
}

DiffOutcome diffFromRandomEvents(const ScriptLibrary& a, const ScriptLibrary& b,
                                 const Facility& facility, const std::string& panelDirectory,
                                 std::uint64_t seed, int events, std::size_t contextCalls) {
    StormDiffOptions options;
    options.facility = facility;
    options.panelDirectory = panelDirectory;
    options.seed = seed;
    options.events = events;
    options.contextCalls = contextCalls;
    options.shorten = false;
    return diffFromStorms(a, b, options).outcome;
}

void printStormDiff(std::ostream& out, const StormDiffOutcome& outcome) {
    if (!outcome.outcome.difference || !outcome.host) {
        return;
    }
    const StormHost& host = *outcome.host;
    out << "stretch " << outcome.stretch << " of the storm ran on a facility "
        << (outcome.facilityDrawn ? "of its own" : "as given")
        << (!outcome.shortened || outcome.shortened->stretch == outcome.stretch
                ? " (--write-facility FILE writes it)"
                : "")
        << ", the panel directory " << storm::describe(host.directory) << ", "
        << (host.replyPercent > 0
                ? std::to_string(host.replyPercent) + "% of the commands answered otherwise"
                : std::string("every command answered from the facility"))
        << "\n";
    if (!outcome.shortened) {
        return;
    }
    const ShortenedDifference& s = *outcome.shortened;
    if (s.stretch != outcome.stretch) {
        out << "a scenario cannot show that difference; stretch " << s.stretch
            << " differs too, in a way it can (--write-facility FILE writes its facility)\n";
    }
    out << "stretch " << s.stretch << " shortened to " << s.events.size() << " of its " << s.from
        << " events (" << s.replays << " runs of the two builds)";
    if (s.outcome.difference) {
        out << "; then they differ in " << s.outcome.difference->during << ":\n";
        const auto shown = [](const std::optional<capture::CallRecord>& line) {
            return line ? capture::describe(*line) : std::string("nothing more: the call returned");
        };
        out << "  first:  " << shown(s.outcome.difference->a) << "\n"
            << "  second: " << shown(s.outcome.difference->b) << "\n";
    } else {
        out << "\n";
    }
    if (!s.needs.empty()) {
        out << "the difference needs what a scenario cannot give:";
        for (const std::string& need : s.needs) {
            out << " " << need << (&need == &s.needs.back() ? "\n" : ";");
        }
    }
    out << "as a scenario (--write-scenario FILE writes it):\n";
    std::size_t start = 0;
    while (start < s.scenario.size()) {
        const std::size_t end = s.scenario.find('\n', start);
        out << "    " << s.scenario.substr(start, end - start) << "\n";
        start = end == std::string::npos ? s.scenario.size() : end + 1;
    }
    if (!s.limits.empty()) {
        out << s.limits << "\n";
    }
    out << s.verdict << "\n";
}

} // namespace panelhost

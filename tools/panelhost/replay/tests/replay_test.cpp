// Captures made by the emulator and by the tap, replayed against the build they came from and
// against one with one behaviour changed, and turned into a scenario and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_events.h"
#include "capture_format.h"
#include "capture_reader.h"
#include "diff.h"
#include "facility.h"
#include "replay.h"
#include "runner.h"
#include "scenario.h"
#include "session.h"
#include "to_scenario.h"
#include "traffic_printer.h"

namespace {

using namespace panelhost;
namespace fs = std::filesystem;

std::string temp(const std::string& name) {
    return testing::TempDir() + "replay_test_" + name;
}

capture::Capture readOrFail(const std::string& file) {
    std::string error;
    auto capture = capture::readCapture(file, error);
    EXPECT_TRUE(capture) << error;
    return capture ? *capture : capture::Capture{};
}

// Runs a scenario in the emulator against library, recording the session in captureFile.
RunResult runScenario(const Scenario& scenario, const std::string& library,
                      const std::string& captureFile, const std::string& layouts = LAYOUT_DIR) {
    Session session(defaultFacility(), layouts);
    std::string error;
    EXPECT_TRUE(session.capture(captureFile, {"a test"}, error)) << error;
    std::ostringstream out, err;
    TrafficPrinter printer(out, err);
    printer.setMode(LogMode::Off);
    session.addObserver(&printer);
    const Outcome loaded = session.load(library);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    RunOptions options;
    options.echo = false;
    options.quiet = true;
    options.strict = true;
    ScenarioRunner runner(session, printer, out, err, options);
    RunResult result = runner.run(scenario);
    session.destroy();
    EXPECT_EQ(session.captureError(), "");
    session.removeObserver(&printer);
    return result;
}

Scenario scenarioAt(const std::string& file) {
    std::vector<std::string> errors;
    auto scenario = loadScenario(file, errors);
    EXPECT_TRUE(scenario) << errors.front();
    return scenario ? *scenario : Scenario{};
}

Scenario demo() {
    return scenarioAt(DEMO_SCENARIO);
}

// The demo recorded by the emulator, once for all the tests here.
const std::string& demoCapture() {
    static const std::string file = [] {
        const std::string f = temp("demo.capture");
        const RunResult result = runScenario(demo(), VANTREL_LIBRARY, f);
        EXPECT_TRUE(result.passed(true));
        return f;
    }();
    return file;
}

void expectSameCalls(const capture::Capture& a, const capture::Capture& b, bool sameTimes) {
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const capture::CallRecord& x = a.lines[i];
        const capture::CallRecord& y = b.lines[i];
        ASSERT_TRUE(capture::sameCall(x, y))
            << a.file << ":" << x.lineNumber << " " << capture::describe(x) << "\n"
            << b.file << ":" << y.lineNumber << " " << capture::describe(y);
        if (sameTimes) {
            ASSERT_EQ(x.micros, y.micros) << a.file << ":" << x.lineNumber;
        }
    }
}

TEST(Capture, TheEmulatorAndTheTapRecordTheSameCalls) {
    const fs::path dir = temp("tap");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path tap = dir / fs::path(TAP_LIBRARY).filename();
    fs::copy_file(TAP_LIBRARY, tap);
    std::ofstream((dir / "tap.tap").string())
        << "library = " << VANTREL_LIBRARY << "\ncapture = tap.capture\n";

    const std::string emulated = temp("emulated.capture");
    EXPECT_TRUE(runScenario(demo(), tap.string(), emulated).passed(true));
    expectSameCalls(readOrFail(emulated), readOrFail((dir / "tap.capture").string()), false);
}

ReplayOutcome replay(const std::string& captureFile, const std::string& library) {
    static std::vector<std::unique_ptr<ScriptLibrary>> opened;
    std::string error;
    auto build = ScriptLibrary::open(library, error);
    EXPECT_TRUE(build) << error;
    static capture::Capture capture;
    capture = readOrFail(captureFile);
    auto events = capture::eventsOf(capture, error);
    EXPECT_TRUE(events) << error;
    ReplayOutcome outcome = replayCapture(capture, *events, *build, 3);
    opened.push_back(std::move(build));
    return outcome;
}

TEST(Replay, ACaptureReplaysAgainstTheBuildItCameFrom) {
    const ReplayOutcome outcome = replay(demoCapture(), VANTREL_LIBRARY);
    EXPECT_FALSE(outcome.divergence) << outcome.divergence->captured;
    // Every call of the capture; a return line is part of its call.
    const capture::Capture capture = readOrFail(demoCapture());
    const auto calls = std::count_if(capture.lines.begin(), capture.lines.end(), [](auto& l) {
        return l.call() != capture::Call::Return;
    });
    EXPECT_EQ(outcome.callsReplayed, static_cast<std::size_t>(calls));
    EXPECT_TRUE(outcome.breaches.empty()) << outcome.breaches.front();
    EXPECT_TRUE(outcome.notes.empty());
}

TEST(Replay, ABuildWithOneChangedBehaviourLeavesTheCaptureWhereItShows) {
    // The changed build ignores ticks: the first command after the first tick never comes.
    const capture::Capture capture = readOrFail(demoCapture());
    int firstTick = 0;
    for (const auto& line : capture.lines) {
        if (line.call() == capture::Call::Tick) {
            firstTick = line.lineNumber;
            break;
        }
    }
    ASSERT_NE(firstTick, 0);

    const ReplayOutcome outcome = replay(demoCapture(), CHANGED_LIBRARY);
    ASSERT_TRUE(outcome.divergence);
    const Divergence& d = *outcome.divergence;
    EXPECT_EQ(d.line, firstTick + 1);
    EXPECT_EQ(d.captured, "s>h command \"TP 'statesheet=KQ_TakeLow' '2' 'Assign'\" => null");
    EXPECT_EQ(d.came, "nothing more: the call returned");
    ASSERT_EQ(d.before.size(), 3u);
    EXPECT_EQ(d.before.back()->lineNumber, firstTick);

    std::ostringstream printed;
    printDivergence(printed, capture, d);
    EXPECT_EQ(printed.str().rfind(capture.file + ":" + std::to_string(firstTick + 1) +
                                      ": the build leaves the capture here\n",
                                  0),
              0u)
        << printed.str();
}

// A build that breaks a rule of the channel replays as it was captured, and every breach is
// said with its capture line and rule, as a scenario run says it.
struct Breaking {
    const char* name;
    const char* commands; // what the probe panel's press sends
    const char* said;     // part of the breach replay names
};

class ReplayJudges : public testing::TestWithParam<Breaking> {};

TEST_P(ReplayJudges, NamesEveryBreachWithItsRule) {
    const Breaking& c = GetParam();
    const std::string file = temp(std::string("breaking_") + c.name + ".capture");
    std::vector<std::string> errors;
    const auto scenario =
        parseScenario(std::string("log off\npress 1 Go \"") + c.commands + "\"\n", "b.scn", errors);
    ASSERT_TRUE(scenario) << errors.front();
    runScenario(*scenario, PROBE_PANEL, file, PROBE_LAYOUT_DIR);

    const ReplayOutcome outcome = replay(file, PROBE_PANEL);
    EXPECT_FALSE(outcome.divergence) << outcome.divergence->captured;
    std::string all;
    for (const auto& b : outcome.breaches) {
        all += b + "\n";
    }
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    EXPECT_NE(all.find(file + ":"), std::string::npos) << all;
}

const Breaking breakings[] = {
    {"malformed_command", "TP 'text=x' '1'", "error: malformed command: TP takes 3 fields"},
    {"command_after_as", "AS|TP 'text=x' '1' 'Status'", "came after \"AS\""},
    {"as_outside_the_destruction", "AS", "\"AS\" was sent outside the destruction"},
    {"write_outside_the_ranges", "IW 12 'x' 99 1", "outside every range the script registered"},
};
INSTANTIATE_TEST_SUITE_P(Builds, ReplayJudges, testing::ValuesIn(breakings),
                         [](const auto& info) { return std::string(info.param.name); });

// A session captured, turned into a scenario and captured again comes back call for call and
// at the same times: every call the emulator makes by itself is left to it, none is doubled.
struct RoundTrip {
    const char* name;
    const char* library;
    const char* scenario;
    const char* layouts;
    bool strict; // the session breaks no rule, not even one of the warnings
};

class ToScenarioRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ToScenarioRoundTrip, ComesBackCallForCall) {
    const RoundTrip& c = GetParam();
    const std::string firstFile = temp(std::string(c.name) + ".capture");
    EXPECT_TRUE(
        runScenario(scenarioAt(c.scenario), c.library, firstFile, c.layouts).passed(c.strict));
    const capture::Capture first = readOrFail(firstFile);
    std::string error;
    const auto events = capture::eventsOf(first, error);
    ASSERT_TRUE(events) << error;
    const ScenarioFromCapture made =
        scenarioFromCapture(first, *events, defaultFacility(), c.layouts);
    EXPECT_EQ(made.callsLeftOut, 0) << made.notes.front();

    std::vector<std::string> errors;
    const auto scenario = parseScenario(made.text, "made.scn", errors);
    ASSERT_TRUE(scenario) << errors.front() << "\n" << made.text;
    const std::string again = temp(std::string(c.name) + "_again.capture");
    const RunResult result = runScenario(*scenario, c.library, again, c.layouts);
    EXPECT_TRUE(result.passed(c.strict)) << made.text;
    expectSameCalls(first, readOrFail(again), true);
}

const RoundTrip roundTrips[] = {
    {"demo", VANTREL_LIBRARY, SCENARIO_DIR "/demo.scn", LAYOUT_DIR, true},
    {"startup", VANTREL_LIBRARY, SCENARIO_DIR "/startup.scn", LAYOUT_DIR, true},
    {"mixer_inputs", VANTREL_LIBRARY, SCENARIO_DIR "/mixer_inputs.scn", LAYOUT_DIR, true},
    {"umd_panels", VANTREL_LIBRARY, SCENARIO_DIR "/umd_panels.scn", LAYOUT_DIR, true},
    {"primary_source", VANTREL_LIBRARY, SCENARIO_DIR "/primary_source.scn", LAYOUT_DIR, true},
    {"navigation_parent", VANTREL_LIBRARY, SCENARIO_DIR "/navigation_parent.scn", LAYOUT_DIR, true},
    {"probe_odd_commands", PROBE_PANEL, PROBE_SCENARIO, PROBE_LAYOUT_DIR, false},
};
INSTANTIATE_TEST_SUITE_P(Sessions, ToScenarioRoundTrip, testing::ValuesIn(roundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// What the emulator makes by itself is left to it; what a scenario cannot make is left out.
TEST(ToScenario, LeavesToTheEmulatorWhatItMakesAndOutWhatNoScenarioCan) {
    const fs::path layouts = temp("layouts");
    fs::create_directories(layouts);
    std::ofstream((layouts / "L.zarn_ui").string()) << "list L\n";
    // The empty range registers nothing and keeps the registration before it.
    const std::string text = std::string(capture::headerLine) + R"(
0 h>s load "/p" host
0   s>h command "IR 12 1 10" => null
0   s>h command "IR 12 50 40" => null
0   s>h command "IP 12 1 2" => null
0   s>h command "PS '3' '/p/L.zarn_ui'" => "OK" #1
0   s>h command "TP 'add=001 - A' '3' 'L'" => null
0 h>s return object
0 h>s revertive 12 1 "a"
0 h>s revertive 12 2 "b"
5 h>s revertive 12 5 "c"
5   s>h command "TP 'text=c' '1' 'X'" => null
6 h>s press "3" "L" head "select" value "001 - A"
6   s>h command "ET 1 500" => null
6   s>h command "PS '3' '/p/L.zarn_ui'" => "OK" #2
7 h>s type6 data
8 h>s tick 2
506 h>s tick 1
506 h>s press null
507 h>s parent "return=x"
507 h>s return "x=1" #3
507 h>s hand-back #3
508 h>s destroy
)";
    std::string error;
    const auto capture = capture::parseCapture(text, "t.capture", error);
    ASSERT_TRUE(capture) << error;
    const auto events = capture::eventsOf(*capture, error);
    ASSERT_TRUE(events) << error;
    const ScenarioFromCapture made =
        scenarioFromCapture(*capture, *events, defaultFacility(), layouts.string());
    const std::string steps = made.text.substr(made.text.find("log brief\n") + 10);
    EXPECT_EQ(steps, R"(# start-up: 5 commands, not checked (a scenario's checks follow its steps)
# t.capture:11
advance 5
set 12 5 "c"
expect sent "TP 'text=c' '1' 'X'"
# t.capture:13
advance 1
press 3 L "001 - A"
expect sent "ET 1 500"
# left out, t.capture:16: a call of a type that a scenario cannot make
# left out, t.capture:17: a tick of a timer that the panel had not started
# t.capture:18
advance 500
# left out, t.capture:19: a press whose record a scenario cannot make (a null text or record, or an odd count of sub-fields)
# t.capture:20
advance 1
parent "return=x"
expect reply "x=1"
# t.capture:23
advance 1
)");
    EXPECT_EQ(made.callsLeftOut, 3);
    EXPECT_EQ(made.notes.size(), 4u) << made.notes.back(); // and the panel directory's
}

// Both ways of driving two builds: from the demo's capture, and from random events.
struct DiffCase {
    const char* name;
    bool fromCapture;
};

class Diff : public testing::TestWithParam<DiffCase> {
protected:
    DiffOutcome diff(const std::string& a, const std::string& b) {
        std::string error;
        auto first = ScriptLibrary::open(a, error);
        auto second = ScriptLibrary::open(b, error);
        EXPECT_TRUE(first && second) << error;
        if (!GetParam().fromCapture) {
            return diffFromRandomEvents(*first, *second, defaultFacility(), LAYOUT_DIR, 1, 500, 2);
        }
        capture_ = readOrFail(demoCapture());
        auto events = capture::eventsOf(capture_, error);
        EXPECT_TRUE(events) << error;
        return diffFromCapture(capture_, *events, *first, *second, 2);
    }
    capture::Capture capture_;
};

TEST_P(Diff, FindsNoDifferenceBetweenABuildAndItself) {
    const DiffOutcome outcome = diff(VANTREL_LIBRARY, VANTREL_LIBRARY);
    EXPECT_FALSE(outcome.difference) << outcome.difference->during;
    EXPECT_GT(outcome.callsAlike, 1000u);
}

TEST_P(Diff, FindsTheFirstDifferenceBetweenTwoBuilds) {
    // The changed build ignores ticks: it sends nothing where the real one sends a command.
    const DiffOutcome outcome = diff(VANTREL_LIBRARY, CHANGED_LIBRARY);
    ASSERT_TRUE(outcome.difference);
    const Difference& d = *outcome.difference;
    EXPECT_NE(d.during.find("h>s tick "), std::string::npos) << d.during;
    ASSERT_TRUE(d.a);
    EXPECT_EQ(d.a->call(), capture::Call::Command);
    EXPECT_FALSE(d.b);
    ASSERT_EQ(d.before.size(), 2u);
    EXPECT_EQ(d.before.back().call(), capture::Call::Tick);

    std::ostringstream printed;
    printDifference(printed, "A", "B", d);
    EXPECT_EQ(printed.str().rfind("the builds differ in " + d.during +
                                      "\n  A: " + capture::describe(*d.a) +
                                      "\n  B: nothing more: the call returned\n",
                                  0),
              0u)
        << printed.str();
}

const DiffCase diffCases[] = {{"from_a_capture", true}, {"from_random_events", false}};
INSTANTIATE_TEST_SUITE_P(Sources, Diff, testing::ValuesIn(diffCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

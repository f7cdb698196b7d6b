// Captures made by the emulator and by the tap, replayed against the build they came from and
// against one with one behaviour changed; captures cut short, refused part way, and carrying
// bytes that would steer a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture_format.h"
#include "replay.h"
#include "replay_support.h"

namespace {

using namespace panelhost;
using namespace replaytest;
namespace fs = std::filesystem;

ReplayOutcome replay(Stream& stream, const std::string& libraryPath, std::size_t context = 3) {
    return replayCapture(stream.events, library(libraryPath), context);
}

ReplayOutcome replayFile(const std::string& captureFile, const std::string& libraryPath) {
    Stream stream(captureFile);
    return replay(stream, libraryPath);
}

// The capture's lines, each with its line end.
std::vector<std::string> linesOf(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line + "\n");
    }
    return lines;
}

std::string firstLines(const std::vector<std::string>& lines, int count) {
    std::string text;
    for (int i = 0; i < count && i < static_cast<int>(lines.size()); ++i) {
        text += lines[static_cast<std::size_t>(i)];
    }
    return text;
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
    EXPECT_TRUE(runScenario(scenarioAt(DEMO_SCENARIO), tap.string(), emulated).passed(true));
    expectSameCalls(readOrFail(emulated), readOrFail((dir / "tap.capture").string()), false);
}

TEST(Replay, ACaptureReplaysAgainstTheBuildItCameFrom) {
    const ReplayOutcome outcome = replayFile(demoCapture(), VANTREL_LIBRARY);
    EXPECT_FALSE(outcome.divergence) << outcome.divergence->captured;
    // Every call of the capture; a return line is part of its call.
    const capture::Capture capture = readOrFail(demoCapture());
    const auto calls = std::count_if(capture.lines.begin(), capture.lines.end(),
                                     [](auto& l) { return l.call() != capture::Call::Return; });
    EXPECT_EQ(outcome.callsReplayed, static_cast<std::size_t>(calls));
    EXPECT_TRUE(outcome.breaches.empty()) << outcome.breaches.front();
    EXPECT_TRUE(outcome.notes.empty());
    EXPECT_FALSE(outcome.captureEnded);
    EXPECT_EQ(outcome.captureError, "");
}

TEST(Replay, ABuildWithOneChangedBehaviourLeavesTheCaptureWhereItShows) {
    // The changed build ignores ticks: the first command after the first tick never comes.
    const auto lines = linesOf(demoCapture());
    const int firstTick = lineHolding(lines, "h>s tick ");
    ASSERT_NE(firstTick, 0);

    Stream stream(demoCapture());
    const ReplayOutcome outcome = replay(stream, CHANGED_LIBRARY);
    ASSERT_TRUE(outcome.divergence);
    const Divergence& d = *outcome.divergence;
    EXPECT_EQ(d.line, firstTick + 1);
    EXPECT_EQ(d.captured, "s>h command \"TP 'statesheet=KQ_TakeLow' '2' 'Assign'\" => null");
    EXPECT_EQ(d.came, "nothing more: the call returned");
    ASSERT_EQ(d.before.size(), 3u);
    EXPECT_EQ(d.before.back().lineNumber, firstTick);

    std::ostringstream printed;
    printDivergence(printed, stream.reader.file(), d);
    EXPECT_EQ(printed.str().rfind(stream.reader.file() + ":" + std::to_string(firstTick + 1) +
                                      ": the build leaves the capture here\n",
                                  0),
              0u)
        << printed.str();
}

// A capture that ends early, cut by a crash or a full disk, is compared up to its end: what a
// build did past it is not held against it, and what it did before is.
enum class Expect { Whole, Ended, Diverged };

struct CutCase {
    const char* name;
    // The capture's text from the demo's lines, and the line of its first tick.
    std::function<std::string(const std::vector<std::string>&, int tick)> text;
    const char* library;
    Expect expect;
    int divergenceAfterTick; // Diverged: the line, counted from the tick's
};

class ReplayOfACutCapture : public testing::TestWithParam<CutCase> {};

TEST_P(ReplayOfACutCapture, BlamesTheBuildOnlyForWhatTheCaptureHolds) {
    const CutCase& c = GetParam();
    const auto lines = linesOf(demoCapture());
    const int tick = lineHolding(lines, "h>s tick ");
    Stream stream(c.text(lines, tick), "cut.capture");
    const ReplayOutcome outcome = replay(stream, c.library);
    EXPECT_EQ(outcome.captureError, "");
    switch (c.expect) {
    case Expect::Whole:
        EXPECT_FALSE(outcome.divergence) << outcome.divergence->captured;
        EXPECT_FALSE(outcome.captureEnded);
        break;
    case Expect::Ended:
        EXPECT_FALSE(outcome.divergence)
            << outcome.divergence->line << " " << outcome.divergence->captured;
        EXPECT_TRUE(outcome.captureEnded);
        EXPECT_NE(outcome.endedWhy, "");
        break;
    case Expect::Diverged:
        ASSERT_TRUE(outcome.divergence);
        EXPECT_EQ(outcome.divergence->line, tick + c.divergenceAfterTick);
        break;
    }
}

std::string allOf(const std::vector<std::string>& lines, int) {
    return firstLines(lines, static_cast<int>(lines.size()));
}

// Up to the tick, and half of the line after the tick's command.
std::string cutInALine(const std::vector<std::string>& lines, int tick) {
    const std::string& half = lines[static_cast<std::size_t>(tick + 1)];
    return firstLines(lines, tick + 1) + half.substr(0, half.size() / 2);
}

// Up to the tick's line: its command is not in the capture.
std::string endsAtTheTick(const std::vector<std::string>& lines, int tick) {
    return firstLines(lines, tick);
}

// Everything but the destruction and what it sent.
std::string beforeTheDestruction(const std::vector<std::string>& lines, int) {
    return firstLines(lines, lineHolding(lines, "h>s destroy") - 1);
}

// The destruction's last command cut.
std::string destructionCut(const std::vector<std::string>& lines, int) {
    const std::string text = allOf(lines, 0);
    return text.substr(0, text.size() - 3);
}

const CutCase cutCases[] = {
    {"whole_against_the_good_build", allOf, VANTREL_LIBRARY, Expect::Whole, 0},
    {"cut_in_a_line_against_the_good_build", cutInALine, VANTREL_LIBRARY, Expect::Ended, 0},
    {"cut_in_a_line_against_the_changed_build", cutInALine, CHANGED_LIBRARY, Expect::Diverged, 1},
    {"ending_at_a_tick_against_the_good_build", endsAtTheTick, VANTREL_LIBRARY, Expect::Ended, 0},
    // The tick's command is past the end: the changed build's fault does not show here.
    {"ending_at_a_tick_against_the_changed_build", endsAtTheTick, CHANGED_LIBRARY, Expect::Ended,
     0},
    {"before_the_destruction_against_the_good_build", beforeTheDestruction, VANTREL_LIBRARY,
     Expect::Ended, 0},
    {"before_the_destruction_against_the_changed_build", beforeTheDestruction, CHANGED_LIBRARY,
     Expect::Diverged, 1},
    {"in_the_destruction_against_the_good_build", destructionCut, VANTREL_LIBRARY, Expect::Ended,
     0},
};
INSTANTIATE_TEST_SUITE_P(Captures, ReplayOfACutCapture, testing::ValuesIn(cutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture refused part way: what came before replayed, and the refusal names its line.
struct Refused {
    const char* name;
    std::function<std::string(const std::vector<std::string>&)> text;
    const char* error; // the start of it, after "bad.capture:"
    bool callsBefore;
};

class ReplayOfARefusedCapture : public testing::TestWithParam<Refused> {};

TEST_P(ReplayOfARefusedCapture, StopsThereWithTheReason) {
    const Refused& c = GetParam();
    Stream stream(c.text(linesOf(demoCapture())), "bad.capture");
    const ReplayOutcome outcome = replay(stream, VANTREL_LIBRARY);
    EXPECT_FALSE(outcome.divergence);
    EXPECT_EQ(outcome.captureError.rfind(std::string("bad.capture:") + c.error, 0), 0u)
        << outcome.captureError;
    EXPECT_EQ(outcome.callsReplayed > 0, c.callsBefore);
}

const Refused refusedCases[] = {
    {"no_call", [](const auto&) { return std::string(capture::headerLine) + "\n# nothing\n"; },
     " the capture holds no call", false},
    {"a_bad_line_after_some_calls",
     [](const auto& lines) {
         const int tick = lineHolding(lines, "h>s tick ");
         return firstLines(lines, tick) + "4.000 h>s wave 1\n" + lines[tick];
     },
     "", true},
    {"a_return_moved_before_the_start_up",
     [](const auto& lines) {
         const int returned = lineHolding(lines, "h>s return object");
         std::string text = lines[0] + lines[1] + lines[2] + lines[returned - 1];
         for (int i = 3; i < static_cast<int>(lines.size()); ++i) {
             if (i != returned - 1) {
                 text += lines[static_cast<std::size_t>(i)];
             }
         }
         return text;
     },
     "5: a call of the script outside any call of the host: the load returned on line 4", false},
};
INSTANTIATE_TEST_SUITE_P(Captures, ReplayOfARefusedCapture, testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
    runScenario(scenarioOf(std::string("log off\npress 1 Go \"") + c.commands + "\"\n"),
                PROBE_PANEL, file, PROBE_LAYOUT_DIR);

    Stream stream(file);
    const ReplayOutcome outcome = replay(stream, PROBE_PANEL);
    EXPECT_FALSE(outcome.divergence) << outcome.divergence->captured;
    std::string all;
    for (const auto& b : outcome.breaches) {
        all += b + "\n";
    }
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    EXPECT_NE(all.find(stream.reader.file() + ":"), std::string::npos) << all;
    EXPECT_TRUE(printableText(all)) << all;
}

const Breaking breakings[] = {
    {"malformed_command", "TP 'text=x' '1'", "error: malformed command: TP takes 3 fields"},
    {"command_after_as", "AS|TP 'text=x' '1' 'Status'", "came after \"AS\""},
    {"as_outside_the_destruction", "AS", "\"AS\" was sent outside the destruction"},
    {"write_outside_the_ranges", "IW 12 'x' 99 1", "outside every range the script registered"},
    // The probe sends what the press carries: the breach echoes the bytes, escaped.
    {"hostile_bytes_echoed", "TP 'text=\x1b[2J\x07' '1'", "\\e[2J\\x07"},
};
INSTANTIATE_TEST_SUITE_P(Builds, ReplayJudges, testing::ValuesIn(breakings),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes of a capture that would steer a terminal reach a divergence's report escaped.
TEST(Replay, ShowsTheCapturesBytesEscapedWhereTheBuildLeavesIt) {
    auto lines = linesOf(demoCapture());
    const int tick = lineHolding(lines, "h>s tick ");
    // The captured command the build does not send, with bytes a terminal would obey.
    std::string& command = lines[static_cast<std::size_t>(tick)];
    command.replace(command.find("KQ_TakeLow"), 10, "\\x1b]0;x\\x07\\x9b");
    Stream stream(firstLines(lines, static_cast<int>(lines.size())), "bytes\x1b.capture");
    const ReplayOutcome outcome = replay(stream, VANTREL_LIBRARY);
    ASSERT_TRUE(outcome.divergence);
    std::ostringstream printed;
    printDivergence(printed, stream.reader.file(), *outcome.divergence);
    EXPECT_TRUE(printableText(printed.str())) << printed.str();
    EXPECT_NE(printed.str().find("\\x1b]0;x\\x07\\x9b"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find("bytes\\x1b.capture:"), std::string::npos) << printed.str();
}

} // namespace

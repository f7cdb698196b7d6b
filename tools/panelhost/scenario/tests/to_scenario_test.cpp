// A capture turned into a scenario and a facility: the session comes back call for call where
// it ran, list choices as a host sends them are kept, and what a scenario cannot make is left
// out with a note that shows the capture's bytes escaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture_format.h"
#include "facility.h"
#include "facility_from_capture.h"
#include "replay_support.h"
#include "scenario.h"
#include "to_scenario.h"

namespace {

using namespace panelhost;
using namespace replaytest;
namespace fs = std::filesystem;

struct Made {
    std::string text;
    Facility facility;
    ScenarioFromCapture result;
    std::vector<std::string> facilityNotes;
};

// The scenario and the facility of a capture, the facility through its file's text and back.
Made scenarioOfCapture(const std::function<std::unique_ptr<Stream>()>& open,
                       const std::string& layouts) {
    Made made;
    auto first = open();
    CapturedFacility captured = facilityFromCapture(first->events);
    EXPECT_EQ(captured.error, "");
    made.facilityNotes = captured.notes;
    auto second = open();
    std::ostringstream steps;
    made.result = scenarioFromCapture(second->events, steps, captured.facility, layouts);
    EXPECT_EQ(made.result.error, "");
    std::ostringstream text;
    ScenarioHeader header;
    header.capture = second->events.file();
    header.panelDirectory = layouts;
    header.facilityFile = "made.facility.json";
    header.leftOut = made.result.leftOut;
    header.callsLeftOut = made.result.callsLeftOut;
    writeScenarioHeader(text, header);
    made.text = text.str() + steps.str();
    std::string error;
    auto back = parseFacility(facilityToJson(captured.facility), "made.facility.json", error);
    EXPECT_TRUE(back) << error;
    made.facility = back ? std::move(*back) : Facility{};
    return made;
}

Made scenarioOfFile(const std::string& file, const std::string& layouts) {
    return scenarioOfCapture([&] { return std::make_unique<Stream>(file); }, layouts);
}

Made scenarioOfText(const std::string& text, const std::string& layouts) {
    return scenarioOfCapture([&] { return std::make_unique<Stream>(text, "t.capture"); }, layouts);
}

// A session captured, turned into a scenario and captured again comes back call for call and
// at the same times: every call the emulator makes by itself is left to it, none is doubled,
// and the facility written beside the scenario answers as the captured host did.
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
    const Made made = scenarioOfFile(firstFile, c.layouts);
    EXPECT_EQ(made.result.callsLeftOut, 0) << made.result.notes.front();

    const std::string again = temp(std::string(c.name) + "_again.capture");
    const RunResult result =
        runScenario(scenarioOf(made.text), c.library, again, c.layouts, made.facility);
    EXPECT_TRUE(result.passed(c.strict)) << made.text;
    expectSameCalls(readOrFail(firstFile), readOrFail(again), true);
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

// The built-in facility with other device numbers and other names in the SDI router's name
// database, and a slot text of its own: a facility the built-in one does not answer as.
Facility renumbered() {
    Facility facility;
    const Facility builtIn = defaultFacility();
    for (Device device : builtIn.devices()) {
        device.number += 2;
        if (device.name == "CTA SDI Router") {
            for (auto& [db, names] : device.databases) {
                for (auto& name : names) {
                    if (name) {
                        *name = "X " + *name;
                    }
                }
            }
        }
        if (device.name == "CTA Tally Infodriver") {
            device.slots[312] = "17";
        }
        facility.addDevice(std::move(device));
    }
    return facility;
}

const char* const fieldSession = R"(log off
press 2 Out_5
press 2 MixIn_7
advance 500
press 2 Assign
press 1 StAUMD
press 3 MtxDest 012
press 3 Pad_4
press 3 Pad_2
press 3 Set
parent "return=myParam"
)";

// Where a facility answered otherwise than the built-in one, the scenario runs with the facility
// written beside it, and a build with one changed behaviour still fails it.
struct Where {
    const char* name;
    bool capturedFacility; // else the built-in one
    const char* library;
    bool passes;
};

class ScenarioFacility : public testing::TestWithParam<Where> {};

TEST_P(ScenarioFacility, IsTheOneTheCaptureRanWith) {
    const Where& c = GetParam();
    static const std::string captured = [] {
        const std::string file = temp("renumbered.capture");
        EXPECT_TRUE(
            runScenario(scenarioOf(fieldSession), VANTREL_LIBRARY, file, LAYOUT_DIR, renumbered())
                .passed(true));
        return file;
    }();
    const Made made = scenarioOfFile(captured, LAYOUT_DIR);
    EXPECT_NE(made.text.find("expect sent \"IW 14 '42' 312 1\""), std::string::npos) << made.text;
    EXPECT_NE(made.text.find("--facility made.facility.json"), std::string::npos) << made.text;
    const RunResult result =
        runScenario(scenarioOf(made.text), c.library, temp(std::string(c.name) + ".capture"),
                    LAYOUT_DIR, c.capturedFacility ? made.facility : defaultFacility());
    EXPECT_EQ(result.passed(true), c.passes) << made.text;
}

const Where wheres[] = {
    {"good_build_with_the_captured_facility", true, VANTREL_LIBRARY, true},
    {"good_build_with_the_built_in_facility", false, VANTREL_LIBRARY, false},
    {"changed_build_with_the_captured_facility", true, CHANGED_LIBRARY, false},
};
INSTANTIATE_TEST_SUITE_P(Runs, ScenarioFacility, testing::ValuesIn(wheres),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FacilityFromCapture, HoldsTheDevicesNamesAndSlotsTheHostGave) {
    const std::string file = temp("renumbered_facility.capture");
    runScenario(scenarioOf(fieldSession), VANTREL_LIBRARY, file, LAYOUT_DIR, renumbered());
    const Made made = scenarioOfFile(file, LAYOUT_DIR);
    const Device* router = made.facility.findByName("CTA SDI Router");
    const Device* infodriver = made.facility.findByName("CTA Tally Infodriver");
    ASSERT_NE(router, nullptr);
    ASSERT_NE(infodriver, nullptr);
    const Facility builtIn = defaultFacility();
    const Device* builtInRouter = builtIn.findByName("CTA SDI Router");
    const Device* builtInInfodriver = builtIn.findByName("CTA Tally Infodriver");
    EXPECT_EQ(router->number, builtInRouter->number + 2);
    EXPECT_EQ(infodriver->number, builtInInfodriver->number + 2);
    ASSERT_NE(router->name_of(1, 12), nullptr);
    EXPECT_EQ(*router->name_of(1, 12), "X " + *builtInRouter->name_of(1, 12));
    EXPECT_EQ(infodriver->slots.at(312), "17");
    // The ranges views show come from the built-in device of that name.
    EXPECT_EQ(infodriver->ranges.size(), builtInInfodriver->ranges.size());
}

// A panel directory with one layout, L.zarn_ui, of one list L.
fs::path listLayouts(const std::string& name) {
    const fs::path layouts = temp(name);
    fs::create_directories(layouts);
    std::ofstream((layouts / "L.zarn_ui").string()) << "list L\n";
    return layouts;
}

// How a host sends a list choice: the entry's text after '=', with the head empty; the emulator
// writes "select" there. The panel reads the entry alone, so both become the same press.
struct Choice {
    const char* name;
    const char* press; // the captured press's fields after the control id
    const char* step;  // the scenario's line, or the reason it is left out
};

class ListChoice : public testing::TestWithParam<Choice> {};

TEST_P(ListChoice, BecomesAPressOfTheEntry) {
    const Choice& c = GetParam();
    const fs::path layouts = listLayouts("list_layouts");
    const std::string text = std::string(capture::headerLine) + R"(
0 h>s load "/p" host
0   s>h command "PS '3' '/p/L.zarn_ui'" => "OK" #1
0   s>h command "TP 'add=001 - A' '3' 'L'" => null
0 h>s return object
1 h>s press "3" "L" )" + c.press +
                             R"(
1   s>h command "TP 'text=A' '3' 'Name'" => null
2 h>s destroy
)";
    const Made made = scenarioOfText(text, layouts.string());
    EXPECT_NE(made.text.find(c.step), std::string::npos) << made.text;
    scenarioOf(made.text);
}

const Choice choices[] = {
    {"as_a_host_sends_it", R"(head "" value "001 - A")",
     "press 3 L \"001 - A\"\nexpect sent \"TP 'text=A' '3' 'Name'\""},
    {"as_the_emulator_sends_it", R"(head "select" value "001 - A")",
     "press 3 L \"001 - A\"\nexpect sent \"TP 'text=A' '3' 'Name'\""},
    {"of_an_entry_the_list_does_not_hold", R"(head "" value "002 - B")",
     "# left out, t.capture:6: a choice of \"002 - B\", an entry that the list of the "
     "scenario's host does not hold"},
    {"of_no_entry", R"(head "")",
     "# left out, t.capture:6: a press on a list that chooses no entry"},
};
INSTANTIATE_TEST_SUITE_P(Presses, ListChoice, testing::ValuesIn(choices),
                         [](const auto& info) { return std::string(info.param.name); });

// What the emulator makes by itself is left to it; what a scenario cannot make is left out.
TEST(ToScenario, LeavesToTheEmulatorWhatItMakesAndOutWhatNoScenarioCan) {
    const fs::path layouts = listLayouts("layouts");
    // The empty range registers nothing and keeps the registration before it.
    const std::string text = std::string(capture::headerLine) + R"(
0 h>s load "/p" host
0   s>h command "SD 'CTA Tally Infodriver'" => "12 0" #1
0   s>h hand-back #1
0   s>h command "IR 12 1 10" => null
0   s>h command "IR 12 50 40" => null
0   s>h command "IP 12 1 2" => null
0   s>h command "PS '3' '/p/L.zarn_ui'" => "OK" #2
0   s>h command "TP 'add=001 - A' '3' 'L'" => null
0 h>s return object
0 h>s revertive 12 1 "a"
0 h>s revertive 12 2 "b"
5 h>s revertive 12 5 "c"
5   s>h command "TP 'text=c' '1' 'X'" => null
6 h>s press "3" "L" head "select" value "001 - A"
6   s>h command "ET 1 500" => null
6   s>h command "PS '3' '/p/L.zarn_ui'" => "OK" #3
7 h>s type6 data
8 h>s tick 2
506 h>s tick 1
506 h>s press null
507 h>s parent "return=x"
507 h>s return "x=1" #4
507 h>s hand-back #4
508 h>s destroy
)";
    const Made made = scenarioOfText(text, layouts.string());
    const std::string steps = made.text.substr(made.text.find("log brief\n") + 10);
    EXPECT_EQ(steps, R"(# start-up: 6 commands, not checked (a scenario's checks follow its steps)
# t.capture:13
advance 5
set 12 5 "c"
expect sent "TP 'text=c' '1' 'X'"
# t.capture:15
advance 1
press 3 L "001 - A"
expect sent "ET 1 500"
# left out, t.capture:18: a call of a type that a scenario cannot make
# left out, t.capture:19: a tick of a timer that the panel had not started
# t.capture:20
advance 500
# left out, t.capture:21: a press whose record a scenario cannot make (a null text or record, or an odd count of sub-fields)
# t.capture:22
advance 1
parent "return=x"
expect reply "x=1"
# t.capture:25
advance 1
)");
    EXPECT_EQ(made.result.callsLeftOut, 3);
    EXPECT_EQ(made.result.notes.size(), 4u) << made.result.notes.back(); // and the directory's
    // The revertives the host made by itself carried the slots' texts: the facility's now.
    const Device* infodriver = made.facility.findByNumber(12);
    ASSERT_NE(infodriver, nullptr);
    EXPECT_EQ(infodriver->slots.at(1), "a");
    EXPECT_EQ(infodriver->slots.at(2), "b");
    EXPECT_EQ(infodriver->slots.count(5), 0u); // a set of the scenario's
}

// The bytes of a capture that a note quotes are escaped; the scenario still reads.
TEST(ToScenario, NotesShowTheCapturesBytesEscaped) {
    const std::string text = std::string(capture::headerLine) + R"(
0 h>s load "/p" host
0 h>s return object
1 h>s press "\x1b[2J" "\x07\x9b" head ""
2 h>s parent "a\x0ab"
3 h>s destroy
)";
    const Made made = scenarioOfText(text, LAYOUT_DIR);
    ASSERT_EQ(made.result.callsLeftOut, 2);
    std::string all;
    for (const auto& note : made.result.notes) {
        all += note + "\n";
    }
    EXPECT_TRUE(printableText(all)) << all;
    EXPECT_NE(all.find("control \"\\x07\\x9b\" of panel \"\\x1b[2J\""), std::string::npos) << all;
    EXPECT_TRUE(printableText(made.text)) << made.text;
    scenarioOf(made.text);
}

// The calls left out, as the summary and the scenario's header say them.
struct InWords {
    const char* name;
    std::vector<LeftOutCall> leftOut;
    int count;
    const char* words;
};

class LeftOutWords : public testing::TestWithParam<InWords> {};

TEST_P(LeftOutWords, NameEachKindWithItsLines) {
    EXPECT_EQ(leftOutInWords(GetParam().leftOut, GetParam().count), GetParam().words);
}

const InWords inWords[] = {
    {"one", {{12, "press", "", true}}, 1, "a press (line 12)"},
    {"two_of_a_kind",
     {{12, "press", "", true}, {15, "press", "", true}},
     2,
     "2 presses (lines 12 and 15)"},
    {"kinds_in_the_order_they_come",
     {{12, "tick", "", false},
      {15, "press", "", true},
      {40, "tick", "", false},
      {41, "call of another type", "", false}},
     4,
     "4 calls: 2 ticks (lines 12 and 40), a press (line 15) and a call of another type (line 41)"},
    {"more_than_are_kept",
     {{1, "hand-back", "", false}},
     3,
     "3 calls: a hand-back (line 1) and 2 more calls"},
    {"many_lines",
     {{1, "revertive", "", false},
      {2, "revertive", "", false},
      {3, "revertive", "", false},
      {4, "revertive", "", false},
      {5, "revertive", "", false},
      {6, "revertive", "", false},
      {7, "revertive", "", false},
      {8, "revertive", "", false},
      {9, "revertive", "", false}},
     9,
     "9 revertives (lines 1, 2, 3, 4, 5, 6, 7, 8 and 1 more)"},
};
INSTANTIATE_TEST_SUITE_P(Calls, LeftOutWords, testing::ValuesIn(inWords),
                         [](const auto& info) { return std::string(info.param.name); });

// Presses on controls the layouts lack are left out, and the scenario's first lines name them,
// the layouts and the facility it needs; it still reads, and names its facility to the run.
TEST(ToScenario, NamesInItsHeaderTheLayoutsTheFacilityAndWhatItLeavesOut) {
    // In the form a path has on every system, so that the expected lines need no escapes.
    const std::string layouts = listLayouts("header_layouts").generic_string();
    const std::string text = std::string(capture::headerLine) + R"(
0 h>s load "/p" host
0 h>s return object
1 h>s press "3" "Gone" head ""
2 h>s press "3" "Away" head ""
3 h>s destroy
)";
    const Made made = scenarioOfText(text, layouts);
    ASSERT_EQ(made.result.callsLeftOut, 2);
    EXPECT_TRUE(made.result.leftOut[0].layouts);
    EXPECT_NE(made.text.find("It needs the layouts in\n#   " + layouts +
                             "\n# and the facility made.facility.json"),
              std::string::npos)
        << made.text;
    EXPECT_NE(made.text.find("--facility made.facility.json --panel-dir " + layouts),
              std::string::npos)
        << made.text;
    EXPECT_NE(made.text.find("# Left out, as --leave-out-steps asked, because no step can make "
                             "them: 2 presses (lines 4 and 5) of the capture:\n"
                             "#   line 4: a press on control \"Gone\" of panel \"3\", which the "
                             "layouts in \"" +
                             layouts + "\" do not have\n"),
              std::string::npos)
        << made.text;
    std::vector<std::string> errors;
    const auto read = parseScenario(made.text, "t.scn", errors);
    ASSERT_TRUE(read) << errors.front();
    EXPECT_EQ(read->steps.front().kind, StepKind::Facility);
    EXPECT_EQ(read->steps.front().text, "made.facility.json");
}

} // namespace

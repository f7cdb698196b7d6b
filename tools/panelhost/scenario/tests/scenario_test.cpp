/*
 * Drives the scenario reader, the check before a run and the runner with small scripts, and
 * compares the steps, messages and counts that come back with the ones written out here. Text goes
 * straight to parseScenario or a ScenarioReader, or through a temporary file to checkScenario,
 * loadScenario or the reader; the steps then run against a Session that has loaded the probe
 * panel. The fixture ScenarioRun holds that session and both output streams, so what a run did can
 * be looked at after it. Expectation builds on the fixture with a table of checks that must fail,
 * each at a known line with a known message.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
// Defined after process.h, so that header's own declarations are left as they are; the call
// ::getpid() below then reads ::_getpid() on Windows.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "runner.h"
#include "scenario.h"

using namespace panelhost;

namespace {

// Writes text to a file in the system's temporary directory and returns its path. The caller
// removes the file.
std::string temporaryFile(const std::string& name, const std::string& text) {
    // The process id keeps test processes that run side by side from writing the same file. Within
    // one process only name tells files apart, and a second call with the same name overwrites the
    // first file.
    const auto path =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    // Binary mode keeps line ends as the test wrote them; text mode on Windows would turn each LF
    // into CR LF. The unnamed stream is destroyed at the end of this statement, so the file is
    // flushed and closed before anyone opens it by the returned path.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

} // namespace

TEST(Scenario, ReadsEveryVerb) {
    std::vector<std::string> errors;
    // Besides the verbs, the lines vary how a word is given: a comment after the last field, a
    // quoted text with blanks, a device by name and by number, a duration with a unit, and
    // optional fields given or left out.
    auto s = parseScenario("log brief   # start-up in brief\n"
                           "press 3 MtxDest \"012 - MON 12\"\n"
                           "press 3 Pad_4\n"
                           "parent myParam=abc\n"
                           "set \"CTA Tally Infodriver\" 312 42\n"
                           "advance 2s\n"
                           "show 3 full\n"
                           "say Now the keypad\n"
                           "expect slot 12 312 42\n"
                           "expect control 3 UMD_ID text \"42\"\n"
                           "expect sent \"IW 12 '42' 312 1\"\n"
                           "expect reply none\n"
                           "expect reply \"none\"\n"
                           "expect timer 1 running 500\n",
                           "t.scn", errors);
    // The message after << is evaluated only when the assertion fails, so errors.front() is not
    // reached on a good parse, when the list is empty.
    ASSERT_TRUE(s) << errors.front();
    ASSERT_EQ(s->steps.size(), 14u);
    EXPECT_EQ(s->startupLog, LogMode::Brief);
    EXPECT_EQ(s->steps[1].text, "012 - MON 12");
    // A press needs two of its three fields. With the value left out, hasText is what tells "no
    // value" from an empty one.
    EXPECT_FALSE(s->steps[2].hasText);
    EXPECT_EQ(s->steps[4].device.name, "CTA Tally Infodriver");
    EXPECT_EQ(s->steps[5].ms, 2000);
    EXPECT_TRUE(s->steps[6].fullLists);
    EXPECT_EQ(s->steps[7].text, "Now the keypad");
    EXPECT_EQ(s->steps[8].device.number, 12);
    EXPECT_EQ(s->steps[9].line, 10);
    // A bare none stands for a null reply and leaves hasText false; the quoted "none" on the next
    // line is a reply with that very text. Both lines are needed to show that the quotes make the
    // difference.
    EXPECT_FALSE(s->steps[11].hasText);
    EXPECT_TRUE(s->steps[12].hasText);
    EXPECT_EQ(s->steps[13].period, 500);
}

// The check before a run, which keeps no step, finds the same bad lines with the same words as
// the reader that keeps them.
TEST(Scenario, ScriptErrorsNameFileAndLineEachOne) {
    const std::string text = "press 3 MtxDest\n"
                             "pres 3 Set\n"
                             "\n"
                             "advance soon\n"
                             "set 12 312\n"
                             "expect control 3 UMD_ID text\n"
                             "expect colour 3\n"
                             "parent \"unclosed\n"
                             "expect timer 1 paused\n"
                             "parent two words\n"
                             "show full 3\n"
                             "show 3 4\n"
                             "advance \"5\\\"s\"\n";
    const std::vector<std::string> expected = {
        "t.scn:2: unknown verb 'pres' (press, parent, set, advance, show, say, log, facility, "
        "expect)",
        "t.scn:4: a duration (milliseconds, or with ms or s) must be a whole number, not 'soon'",
        "t.scn:5: usage: set DEVICE SLOT TEXT",
        "t.scn:6: usage: expect control PANEL CONTROL PROPERTY TEXT",
        "t.scn:7: unknown expectation 'colour' (slot, control, sent, not-sent, reply, shown, "
        "hidden, timer)",
        "t.scn:8: a text that opens with \" has no closing \"",
        "t.scn:9: usage: expect timer ID running [PERIOD] | expect timer ID stopped",
        "t.scn:10: usage: parent COMMAND (put a text with blanks in \"\")",
        "t.scn:12: usage: show [PANEL] [full]",
        "t.scn:13: a duration (milliseconds, or with ms or s) must be a whole number, not "
        "'5\"'"};
    std::vector<std::string> errors;
    EXPECT_FALSE(parseScenario(text, "t.scn", errors));
    EXPECT_EQ(errors, expected);

    const std::string file = temporaryFile("errors.scn", text);
    std::vector<std::string> checked;
    EXPECT_FALSE(checkScenario(file, checked));
    std::filesystem::remove(file);
    // Messages open with the name the scenario was read under, here the temporary path. Swapping
    // that prefix for t.scn lets both ways of checking be held against the same list.
    for (std::string& e : checked) {
        e.replace(0, file.size(), "t.scn");
    }
    EXPECT_EQ(checked, expected);
}

// The check before a run keeps the one text a run needs before the panel loads: the facility
// the scenario is made for.
TEST(Scenario, TheCheckTellsTheFacilityTheScenarioIsMadeFor) {
    // The facility's name has a blank in it and so is quoted; the outline must give it without the
    // quotes.
    const std::string file =
        temporaryFile("facility.scn", "log brief\nfacility \"made for.json\"\npress 1 Go\n");
    std::vector<std::string> errors;
    const auto outline = checkScenario(file, errors);
    // Removed before the assertions, because a failed ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(file);
    ASSERT_TRUE(outline) << errors.front();
    EXPECT_EQ(outline->facility, "made for.json");
    EXPECT_EQ(outline->facilityLine, 2);
    // The count takes in log and facility, which are steps like the press.
    EXPECT_EQ(outline->steps, 3u);
}

// GoogleTest makes a new fixture object for each test, so slots, timers, panels and the text in
// err start afresh and no test depends on another's order.
class ScenarioRun : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a session whose
    // panel did not load.
    void SetUp() override { ASSERT_TRUE(session.load(PROBE_PANEL).ok); }

    // Parses text under the name t.scn, runs it on the fixture's session and returns the counts.
    // Messages gather in err, which tests compare whole, so a test that does so calls this once.
    RunResult run(const std::string& text) {
        std::vector<std::string> errors;
        auto s = parseScenario(text, "t.scn", errors);
        EXPECT_TRUE(s) << (errors.empty() ? "" : errors.front());
        TrafficPrinter printer(out, err);
        printer.setMode(LogMode::Off);
        // The session outlives this function and the printer does not, so the printer has to be
        // taken off again before the return; otherwise the session would keep a pointer to a
        // destroyed object.
        session.addObserver(&printer);
        ScenarioRunner runner(session, printer, out, err, {});
        RunResult r = runner.run(*s);
        session.removeObserver(&printer);
        return r;
    }

    Session session{defaultFacility(), PROBE_LAYOUT_DIR};
    std::ostringstream out, err;
};

// One script in which every check holds, so a check that fails wrongly shows up here, with its
// message from err.
TEST_F(ScenarioRun, KeptExpectationsPass) {
    // The press value holds two commands parted by a bar. The first writes 42 to slot 3 of device
    // 12, which the panel shows in Last as 3:42; the second starts timer 1 at 500 ms. Advancing
    // 1000 ms therefore fires it twice, and Ticks reads 2. The expect sent after that still refers
    // to the advance, because the expect control between them is no action and leaves the last
    // action's commands in place.
    RunResult r = run("press 1 Go \"IW 12 '42' 3 1|ET 1 500\"\n"
                      "expect sent \"IW 12 '42' 3 1\"\n"
                      "expect not-sent \"IW 12 '42' 4 1\"\n"
                      "expect slot \"CTA Tally Infodriver\" 3 42\n"
                      "expect control 1 Last text 3:42\n"
                      "expect control 1 Go enabled yes\n"
                      "expect timer 1 running 500\n"
                      "advance 1s\n"
                      "expect control 1 Ticks text 2\n"
                      "expect sent \"TP 'text=2' '1' 'Ticks'\"\n"
                      "parent x=1\n"
                      "expect reply echo:x=1\n"
                      "set 12 4 9\n"
                      "expect control 1 Last text 4:9\n"
                      "expect shown 1\n");
    EXPECT_TRUE(r.passed(true)) << err.str();
}

TEST_F(ScenarioRun, FailedExpectationsAndStepsNameTheLine) {
    RunResult r = run("press 1 Go \"IW 12 '42' 3 1\"\n"
                      "expect slot 12 3 41\n"
                      "\n"
                      "expect sent \"IW 12 '41' 3 1\"\n"
                      "press 1 Knob\n"
                      "expect reply none\n"
                      "expect hidden 1\n"
                      "set \"No Device\" 1 1\n");
    EXPECT_EQ(r.failures, 6);
    EXPECT_EQ(err.str(),
              "t.scn:2: expectation failed: slot 3 of device 12 is \"42\", expected \"41\"\n"
              "t.scn:4: expectation failed: \"IW 12 '41' 3 1\" was not sent by the last action (2 "
              "commands; last sent: TP 'text=3:42' '1' 'Last')\n"
              "t.scn:5: no control 'Knob' on panel '1' (probe.zarn_ui)\n"
              "t.scn:6: expectation failed: no parent command was sent before\n"
              "t.scn:7: expectation failed: panel '1' is shown\n"
              "t.scn:8: no device named \"No Device\"\n");
}

// An error the host finds in a command is counted in errors and not in failures, yet the run does
// not pass. It is reported under the line of the step that sent the command, even with the traffic
// log off.
TEST_F(ScenarioRun, HostErrorsFailTheRunAtTheirLine) {
    RunResult r = run("press 1 Go \"TP 'x' '1'\"\n");
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.errors, 1u);
    EXPECT_FALSE(r.passed(false));
    // Searching backwards from position 0 can only match at the start, so the result is 0 exactly
    // when err begins with this text; what follows it is left open.
    EXPECT_EQ(err.str().rfind("t.scn:1: error: malformed command: TP takes 3 fields, not 2", 0), 0u)
        << err.str();
}

// Every expectation, each of its fields, met only by another step than the last or by another
// value: the check must fail there, with what it found, and the check of what is there passes.
struct Unmet {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores only.
    const char* name;
    // Empty, or whole lines each ended by a newline: the check is appended directly, and its line
    // number is worked out from the newlines. These steps must themselves succeed, or the count of
    // failures is off.
    const char* steps;   // what the panel is made to do first
    // A single line without a newline, which the test adds.
    const char* expect;  // a check that must fail after them
    const char* because; // what it says, after "expectation failed: "
    // Runs right after the failing check, in the same state. It shows that the check failed over
    // the one thing that differs, and not because the steps had no effect.
    const char* holds;   // a check of what is there, which passes; null for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Unmet.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Unmet& c, std::ostream* os) {
    *os << c.name;
}

class Expectation : public ScenarioRun, public testing::WithParamInterface<Unmet> {};

// Runs steps, expect and holds as one script and wants exactly one failure, at the line of expect.
// Comparing the whole of err also proves that the steps and the holding check printed nothing.
TEST_P(Expectation, FailsWhereOnlyAnotherStepOrValueWouldMeetIt) {
    const Unmet& c = GetParam();
    const std::string steps = c.steps;
    const auto lines = std::count(steps.begin(), steps.end(), '\n');
    // A null holds becomes an empty last line, which the reader skips.
    const RunResult r = run(steps + c.expect + "\n" + (c.holds ? c.holds : "") + "\n");
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(r.errors, 0u);
    EXPECT_EQ(err.str(),
              "t.scn:" + std::to_string(lines + 1) + ": expectation failed: " + c.because + "\n");
}

// Prepares a second panel without showing it. It is a macro because only literals join with the
// literal after them at compile time; a const char* could not stand before another string in the
// table.
#define PREPARE_2 "press 1 Go \"PI '2' 'probe.zarn_ui'\"\n"

// Rows are near misses: an earlier action, another slot, device or panel, a text that only starts
// the same, or a state changed since. For "slot_only_the_start", slot 3 holds 70 and the check
// wants 7, so a comparison by prefix would wrongly pass. A new kind of expectation needs rows here
// for each of its fields.
const Unmet unmet[] = {
    // expect sent and not-sent: the commands of the last action only.
    {"sent_by_an_earlier_action",
     "press 1 Go \"TP 'text=a' '1' 'Status'|TP 'text=b' '1' 'Status'\"\n"
     "press 1 Go \"TP 'text=c' '1' 'Status'\"\n",
     "expect sent \"TP 'text=b' '1' 'Status'\"",
     "\"TP 'text=b' '1' 'Status'\" was not sent by the last action (1 commands; last sent: TP "
     "'text=c' '1' 'Status')",
     "expect sent \"TP 'text=c' '1' 'Status'\""},
    // Each kind of action is the last one, even when it sent nothing.
    {"sent_before_an_advance_that_sent_nothing",
     "press 1 Go \"TP 'text=a' '1' 'Status'\"\nadvance 10\n",
     "expect sent \"TP 'text=a' '1' 'Status'\"",
     "\"TP 'text=a' '1' 'Status'\" was not sent by the last action (0 commands; nothing was "
     "sent)",
     "expect not-sent \"TP 'text=a' '1' 'Status'\""},
    {"sent_before_a_set_that_sent_nothing",
     "press 1 Go \"TP 'text=a' '1' 'Status'\"\nset 12 40 x\n",
     "expect sent \"TP 'text=a' '1' 'Status'\"",
     "\"TP 'text=a' '1' 'Status'\" was not sent by the last action (0 commands; nothing was "
     "sent)",
     "expect not-sent \"TP 'text=a' '1' 'Status'\""},
    {"sent_before_a_parent_command", "press 1 Go \"TP 'text=a' '1' 'Status'\"\nparent x\n",
     "expect sent \"TP 'text=a' '1' 'Status'\"",
     "\"TP 'text=a' '1' 'Status'\" was not sent by the last action (0 commands; nothing was "
     "sent)",
     "expect not-sent \"TP 'text=a' '1' 'Status'\""},
    {"sent_by_the_start_up", "", "expect sent \"IR 12 1 10\"",
     "\"IR 12 1 10\" was not sent by the last action (0 commands; nothing was sent)",
     "expect not-sent \"IR 12 1 10\""},
    {"sent_another_command", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n",
     "expect sent \"TP 'text=a' '1' 'Last'\"",
     "\"TP 'text=a' '1' 'Last'\" was not sent by the last action (1 commands; last sent: TP "
     "'text=a' '1' 'Status')",
     "expect sent \"TP 'text=a' '1' 'Status'\""},
    {"sent_only_the_start", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n",
     "expect sent \"TP 'text=a' '1'\"",
     "\"TP 'text=a' '1'\" was not sent by the last action (1 commands; last sent: TP 'text=a' "
     "'1' 'Status')",
     "expect not-sent \"TP 'text=a' '1'\""},
    {"not_sent_but_sent", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n",
     "expect not-sent \"TP 'text=a' '1' 'Status'\"",
     "\"TP 'text=a' '1' 'Status'\" was sent by the last action",
     "expect not-sent \"TP 'text=b' '1' 'Status'\""},
    {"not_sent_but_sent_among_others",
     "press 1 Go \"TP 'text=a' '1' 'Status'|TP 'text=b' '1' 'Status'|TP 'text=c' '1' "
     "'Status'\"\n",
     "expect not-sent \"TP 'text=b' '1' 'Status'\"",
     "\"TP 'text=b' '1' 'Status'\" was sent by the last action",
     "expect not-sent \"TP 'text=d' '1' 'Status'\""},
    // expect slot: the device, the slot and the text as they are now.
    {"slot_another_text", "set 12 3 7\n", "expect slot 12 3 8",
     "slot 3 of device 12 is \"7\", expected \"8\"", "expect slot 12 3 7"},
    {"slot_only_the_start", "set 12 3 70\n", "expect slot 12 3 7",
     "slot 3 of device 12 is \"70\", expected \"7\"", "expect slot 12 3 70"},
    {"slot_another_slot", "set 12 4 7\n", "expect slot 12 3 7",
     "slot 3 of device 12 is \"\", expected \"7\"", "expect slot 12 4 7"},
    {"slot_another_device", "set 7 3 7\n", "expect slot 12 3 7",
     "slot 3 of device 12 is \"\", expected \"7\"", "expect slot 7 3 7"},
    {"slot_of_another_device_by_name", "set 12 3 7\n", "expect slot \"CTA SDI Router\" 3 7",
     "slot 3 of device 7 is \"\", expected \"7\"", "expect slot \"CTA Tally Infodriver\" 3 7"},
    {"slot_changed_since", "set 12 3 7\nset 12 3 8\n", "expect slot 12 3 7",
     "slot 3 of device 12 is \"8\", expected \"7\"", "expect slot 12 3 8"},
    // expect control: the panel, the control, the property and its value as they are now.
    {"control_another_text", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n",
     "expect control 1 Status text b", "text of 'Status' on panel '1' is \"a\", expected \"b\"",
     "expect control 1 Status text a"},
    {"control_only_the_start", "press 1 Go \"TP 'text=ab' '1' 'Status'\"\n",
     "expect control 1 Status text a", "text of 'Status' on panel '1' is \"ab\", expected \"a\"",
     "expect control 1 Status text ab"},
    {"control_another_control", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n",
     "expect control 1 Last text a", "text of 'Last' on panel '1' is \"\", expected \"a\"",
     "expect control 1 Status text a"},
    {"control_on_another_panel", PREPARE_2 "press 1 Go \"TP 'text=a' '2' 'Status'\"\n",
     "expect control 1 Status text a", "text of 'Status' on panel '1' is \"\", expected \"a\"",
     "expect control 2 Status text a"},
    {"control_another_property", "press 1 Go \"TP 'value=a' '1' 'Status'\"\n",
     "expect control 1 Status text a", "text of 'Status' on panel '1' is \"\", expected \"a\"",
     "expect control 1 Status value a"},
    {"control_changed_since",
     "press 1 Go \"TP 'text=a' '1' 'Status'\"\npress 1 Go \"TP 'text=b' '1' 'Status'\"\n",
     "expect control 1 Status text a", "text of 'Status' on panel '1' is \"b\", expected \"a\"",
     "expect control 1 Status text b"},
    {"control_disabled", "press 1 Go \"CD '1' 'Stop'\"\n", "expect control 1 Stop enabled yes",
     "enabled of 'Stop' on panel '1' is \"no\", expected \"yes\"",
     "expect control 1 Stop enabled no"},
    {"control_enabled_again", "press 1 Go \"CD '1' 'Stop'|CE '1' 'Stop'\"\n",
     "expect control 1 Stop enabled no",
     "enabled of 'Stop' on panel '1' is \"yes\", expected \"no\"",
     "expect control 1 Stop enabled yes"},
    {"control_another_entry_selected",
     "press 1 Go \"TP 'add=x' '1' 'Items'|TP 'add=y' '1' 'Items'|TP 'selected=y' '1' "
     "'Items'\"\n",
     "expect control 1 Items selected x",
     "selected of 'Items' on panel '1' is \"y\", expected \"x\"",
     "expect control 1 Items selected y"},
    {"control_no_entry_selected", "press 1 Go \"TP 'add=x' '1' 'Items'\"\n",
     "expect control 1 Items selected x",
     "selected of 'Items' on panel '1' is \"none\", expected \"x\"",
     "expect control 1 Items selected none"},
    {"control_another_count_of_entries",
     "press 1 Go \"TP 'add=x' '1' 'Items'|TP 'add=y' '1' 'Items'\"\n",
     "expect control 1 Items entries 3", "entries of 'Items' on panel '1' is \"2\", expected \"3\"",
     "expect control 1 Items entries 2"},
    {"control_that_is_not_there", "", "expect control 1 Knob text \"\"",
     "no control 'Knob' on panel '1' (probe.zarn_ui)", "expect control 1 Status text \"\""},
    {"control_on_a_panel_never_prepared", "", "expect control 2 Status text \"\"",
     "panel '2' was never prepared", "expect control 1 Status text \"\""},
    // expect reply: the reply to the last parent command.
    {"reply_to_an_earlier_parent_command", "parent a\nparent b\n", "expect reply echo:a",
     "the reply is \"echo:b\", expected \"echo:a\"", "expect reply echo:b"},
    {"reply_another_text", "parent a\n", "expect reply echo:b",
     "the reply is \"echo:a\", expected \"echo:b\"", "expect reply echo:a"},
    {"reply_none_where_there_is_one", "parent a\n", "expect reply none",
     "the reply is \"echo:a\", expected none (null)", "expect reply echo:a"},
    {"reply_without_a_parent_command", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n",
     "expect reply none", "no parent command was sent before", nullptr},
    // expect shown and hidden: the panel as it is now.
    {"shown_but_only_prepared", PREPARE_2, "expect shown 2", "panel '2' is not shown",
     "expect hidden 2"},
    {"shown_but_never_prepared", "", "expect shown 2", "panel '2' is not prepared",
     "expect hidden 2"},
    {"shown_but_removed_since", "press 1 Go \"PR '1'\"\n", "expect shown 1",
     "panel '1' is not shown", "expect hidden 1"},
    {"hidden_but_shown", "", "expect hidden 1", "panel '1' is shown", "expect shown 1"},
    // expect timer: the timer, whether it runs and its period, as they are now.
    {"timer_with_a_longer_period", "press 1 Go \"ET 1 500\"\n", "expect timer 1 running 600",
     "timer 1 runs with the period 500, expected 600", "expect timer 1 running 500"},
    {"timer_with_a_shorter_period", "press 1 Go \"ET 1 500\"\n", "expect timer 1 running 400",
     "timer 1 runs with the period 500, expected 400", "expect timer 1 running"},
    {"timer_started_again_with_another_period",
     "press 1 Go \"ET 1 500\"\npress 1 Go \"ET 1 250\"\n", "expect timer 1 running 500",
     "timer 1 runs with the period 250, expected 500", "expect timer 1 running 250"},
    {"timer_another_id", "press 1 Go \"ET 1 500\"\n", "expect timer 2 running",
     "timer 2 is stopped", "expect timer 2 stopped"},
    {"timer_running", "press 1 Go \"ET 1 500\"\n", "expect timer 1 stopped", "timer 1 is running",
     "expect timer 1 running"},
    {"timer_stopped_since", "press 1 Go \"ET 1 500\"\npress 1 Go \"ET 1\"\n",
     "expect timer 1 running", "timer 1 is stopped", "expect timer 1 stopped"},
};
#undef PREPARE_2
// Names each case by its row instead of its index, so a failure points at the row and adding one
// does not rename the others.
INSTANTIATE_TEST_SUITE_P(Checks, Expectation, testing::ValuesIn(unmet),
                         [](const auto& info) { return std::string(info.param.name); });

// Read from a file as a stream, a scenario is the one its whole text gives: lines across the
// reader's pieces, a line longer than a piece, CR LF ends, escapes, comments and a last line
// without an end.
TEST(ScenarioFile, ReadAsAStreamIsTheWholeText) {
    std::string text = "log brief\n";
    for (int i = 0; i < 9000; ++i) {
        text += i % 3 == 0 ? "set 12 " + std::to_string(100 + i % 700) + " \"v \\\"" +
                                 std::to_string(i) + "\\\\\"\r\n"
                           : "  press 3 Pad_" + std::to_string(i % 10) + "   # the keypad\n";
    }
    text += "say " + std::string(200000, 'w') + "\n\n# the end\nexpect sent \"TP 'x' '1' 'y'\"";
    const std::string file = temporaryFile("stream.scn", text);

    std::vector<std::string> errors;
    // The parse of the text in memory is the reference the streamed steps are held against.
    const auto whole = parseScenario(text, file, errors);
    ASSERT_TRUE(whole) << errors.front();
    const auto streamed = loadScenario(file, errors);
    ASSERT_TRUE(streamed) << errors.front();
    ASSERT_EQ(streamed->steps.size(), whole->steps.size());
    for (std::size_t i = 0; i < whole->steps.size(); ++i) {
        const Step &a = whole->steps[i], &b = streamed->steps[i];
        // Adds the step's line to any failure below, which would otherwise not say which of the
        // thousands of steps differed.
        SCOPED_TRACE(a.line);
        EXPECT_EQ(b.line, a.line);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.source, a.source);
        EXPECT_EQ(b.text, a.text);
        EXPECT_EQ(b.slot, a.slot);
        EXPECT_EQ(b.control, a.control);
    }
    EXPECT_EQ(whole->steps[1].text, "v \"0\\");
    EXPECT_EQ(whole->steps[1].source, "set 12 100 \"v \\\"0\\\\\"");
    EXPECT_EQ(whole->steps.back().line, 9005);

    const auto outline = checkScenario(file, errors);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->steps, whole->steps.size());
    EXPECT_EQ(outline->startupLog, LogMode::Brief);
    // The script's only expect sent is its last line, and the outline must still tell of it before
    // anything runs, since a run has to keep each action's commands for such a check.
    EXPECT_TRUE(outline->checksSent);
    std::filesystem::remove(file);
}

// A line with no end in sight is refused where it begins, not held whole.
TEST(ScenarioFile, WithALineLongerThanAnyStepIsRefusedWithoutHoldingIt) {
    // The say line is one MiB over the limit and has no newline at all, so the reader has to give
    // up on its length and cannot wait for an end.
    const std::string file =
        temporaryFile("endless.scn", "log off\nsay " + std::string(65 * 1024 * 1024, 'x'));
    std::vector<std::string> errors;
    EXPECT_FALSE(loadScenario(file, errors));
    std::filesystem::remove(file);
    ASSERT_FALSE(errors.empty());
    // The number is that of the line where the long text begins, and it is the first message
    // given.
    EXPECT_EQ(errors.front(), file + ":2: a line longer than 64 MiB, which no step needs");
}

// A run reads the file again: a line that went bad after the check is a failed line, and the
// lines around it run.
TEST_F(ScenarioRun, ALineChangedAfterTheCheckFailsTheRun) {
    const std::string file =
        temporaryFile("changed.scn", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n");
    std::vector<std::string> errors;
    ASSERT_TRUE(checkScenario(file, errors));
    // Opening the file again empties it, so these three lines replace the one that was checked.
    // The good check after the bad line shows that the run goes on past it.
    std::ofstream(file, std::ios::binary) << "press 1 Go \"TP 'text=a' '1' 'Status'\"\n"
                                             "expect colour 1\n"
                                             "expect control 1 Status text a\n";
    // Declared outside the block so that the counts outlive the reader, which has to be gone
    // before the file is removed.
    RunResult r;
    {
        // Closed before the file goes: Windows removes no file in use.
        ScenarioReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(file, error)) << error;
        TrafficPrinter printer(out, err);
        printer.setMode(LogMode::Off);
        ScenarioRunner runner(session, printer, out, err, {});
        r = runner.run(reader);
    }
    // The bad line never became a step: it raises failures but not steps, which counts only the
    // press and the last check.
    EXPECT_EQ(r.steps, 2u);
    EXPECT_EQ(r.failures, 1);
    EXPECT_NE(err.str().find(":2: unknown expectation 'colour'"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("(the file changed after it was checked)"), std::string::npos);
    // With an error_code, a removal that fails is passed over instead of throwing out of the test.
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

// A front end that shows each step sees it, source and all, before it runs, may end the run
// there, and may run the clock of an advance itself.
TEST_F(ScenarioRun, AFrontEndSeesEachStepAndMayStopTheRunOrRunTheClock) {
    std::vector<std::string> seen;
    std::vector<std::int64_t> advanced;
    RunOptions options;
    options.echo = false;
    // Called before each step is carried out; returning false ends the run there. The parent step
    // is therefore seen but not run, and the line after it is not even seen.
    options.beforeStep = [&](const Step& s) {
        seen.push_back(std::to_string(s.line) + " " + s.source);
        return s.kind != StepKind::Parent;
    };
    // Takes the place of the runner's own advance, so it has to move the session's clock itself.
    // Without that call the 500 ms timer would not fire and the check for two ticks in 1000 ms
    // would fail.
    options.advance = [&](std::int64_t ms) {
        advanced.push_back(ms);
        session.advanceClock(ms);
    };
    TrafficPrinter printer(out, err);
    printer.setMode(LogMode::Off);
    ScenarioRunner runner(session, printer, out, err, options);
    ScenarioReader reader;
    reader.openText("press 1 Go \"ET 1 500\"\nadvance 1s\nexpect control 1 Ticks text 2\n"
                    "parent x=1\nexpect reply echo:x=1\n",
                    "t.scn");
    const RunResult r = runner.run(reader);
    EXPECT_EQ(seen, (std::vector<std::string>{"1 press 1 Go \"ET 1 500\"", "2 advance 1s",
                                              "3 expect control 1 Ticks text 2", "4 parent x=1"}));
    EXPECT_EQ(advanced, std::vector<std::int64_t>{1000});
    // Three steps were run against four seen, as the step at which the run was stopped is not
    // counted.
    EXPECT_EQ(r.steps, 3u);
    EXPECT_EQ(r.failures, 0) << err.str();
    // Nothing failed, so stopped is the only thing that keeps this run from passing.
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.passed(false)) << "a run that was stopped did not pass";
}

// A quiet session keeps no traffic, and the checks of what was sent still see every command.
TEST(QuietSession, KeepsNoTrafficAndStillChecksWhatWasSent) {
    // The last argument, 0, makes the session keep no traffic entries, so the checks below cannot
    // be answered from its history.
    Session session(defaultFacility(), PROBE_LAYOUT_DIR, 0);
    ASSERT_TRUE(session.load(PROBE_PANEL).ok);
    std::ostringstream out, err;
    TrafficPrinter printer(out, err);
    printer.setMode(LogMode::Off);
    RunOptions options;
    options.echo = false;
    options.quiet = true;
    ScenarioRunner runner(session, printer, out, err, options);
    std::vector<std::string> errors;
    // The second check wants a command the script never gives: the panel sends it in answer to the
    // slot written by IW. So commands that follow from an action must reach the checks as well as
    // those in the press.
    const auto s = parseScenario("press 1 Go \"TP 'text=a' '1' 'Status'|IW 12 '7' 3 1\"\n"
                                 "expect sent \"IW 12 '7' 3 1\"\n"
                                 "expect sent \"TP 'text=3:7' '1' 'Last'\"\n"
                                 "expect not-sent \"TP 'text=b' '1' 'Status'\"\n",
                                 "q.scn", errors);
    ASSERT_TRUE(s);
    EXPECT_TRUE(runner.run(*s).passed(true)) << err.str();
    EXPECT_TRUE(session.traffic().entries().empty());
    // A sequence number above zero shows that commands did pass through, so the empty list above
    // means they were not kept, and not that nothing was sent.
    EXPECT_GT(session.traffic().lastSeq(), 0u);
}

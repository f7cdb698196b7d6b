/*
 * Tests scenario scripts in two stages: parsing text into numbered steps or a list of errors, then
 * running the parsed steps against a live session. The parser tests need no panel and check the
 * fields each line fills. The run tests load the probe panel, whose Go button sends on the command
 * list it is pressed with, so a script can provoke chosen host behaviour. Results come back as
 * counts in the run result and as text on an error stream, where each message opens with the
 * script's name and line.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "runner.h"
#include "scenario.h"

using namespace panelhost;

TEST(Scenario, ReadsEveryVerb) {
    std::vector<std::string> errors;
    // Each line here gives one step, so steps[i] comes from line i + 1: steps[9] is the "expect
    // control" line and carries line number 10.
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
    // The streamed message is evaluated only when the assertion fails, so errors.front() is not
    // called on the empty list of a good parse.
    ASSERT_TRUE(s) << errors.front();
    ASSERT_EQ(s->steps.size(), 14u);
    EXPECT_EQ(s->startupLog, LogMode::Brief);
    EXPECT_EQ(s->steps[1].text, "012 - MON 12");
    EXPECT_FALSE(s->steps[2].hasText);
    EXPECT_EQ(s->steps[4].device.name, "CTA Tally Infodriver");
    // Durations are stored in milliseconds: "2s" becomes 2000.
    EXPECT_EQ(s->steps[5].ms, 2000);
    EXPECT_TRUE(s->steps[6].fullLists);
    EXPECT_EQ(s->steps[7].text, "Now the keypad");
    // A device written as a number fills device.number, while the quoted one at steps[4] fills
    // device.name.
    EXPECT_EQ(s->steps[8].device.number, 12);
    EXPECT_EQ(s->steps[9].line, 10);
    // A bare none expects that there was no reply, so the step has no text; the quoted "none" of
    // the next step expects a reply with that very text.
    EXPECT_FALSE(s->steps[11].hasText);
    EXPECT_TRUE(s->steps[12].hasText);
    EXPECT_EQ(s->steps[13].period, 500);
}

TEST(Scenario, ScriptErrorsNameFileAndLineEachOne) {
    std::vector<std::string> errors;
    auto s = parseScenario("press 3 MtxDest\n"
                           "pres 3 Set\n"
                           "\n"
                           "advance soon\n"
                           "set 12 312\n"
                           "expect control 3 UMD_ID text\n"
                           "expect colour 3\n"
                           "parent \"unclosed\n"
                           "expect timer 1 paused\n"
                           "parent two words\n",
                           "t.scn", errors);
    EXPECT_FALSE(s);
    EXPECT_EQ(
        errors,
        (std::vector<std::string>{
            "t.scn:2: unknown verb 'pres' (press, parent, set, advance, show, say, log, expect)",
            "t.scn:4: a duration (milliseconds, or with ms or s) must be a whole number, not "
            "'soon'",
            "t.scn:5: usage: set DEVICE SLOT TEXT",
            "t.scn:6: usage: expect control PANEL CONTROL PROPERTY TEXT",
            "t.scn:7: unknown expectation 'colour' (slot, control, sent, not-sent, reply, "
            "shown, hidden, timer)",
            "t.scn:8: a text that opens with \" has no closing \"",
            "t.scn:9: usage: expect timer ID running [PERIOD] | expect timer ID stopped",
            "t.scn:10: usage: parent COMMAND (put a text with blanks in \"\")"}));
}

// Runs scripts against a freshly loaded probe panel. A fatal failure in SetUp keeps the test body
// from running, so the bodies can rely on panel 1 being there.
class ScenarioRun : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.load(PROBE_PANEL).ok); }

    RunResult run(const std::string& text) {
        std::vector<std::string> errors;
        auto s = parseScenario(text, "t.scn", errors);
        // EXPECT is used because the ASSERT macros cannot return from a function with a result.
        // The text passed in must therefore be a valid script, as *s is read further down.
        EXPECT_TRUE(s) << (errors.empty() ? "" : errors.front());
        TrafficPrinter printer(out, err);
        printer.setMode(LogMode::Off);
        session.addObserver(&printer);
        ScenarioRunner runner(session, printer, out, err, {});
        RunResult r = runner.run(*s);
        // The printer is local to this call while the session outlives it, so it must be taken off
        // the session before it goes out of scope.
        session.removeObserver(&printer);
        return r;
    }

    Session session{defaultFacility(), PROBE_LAYOUT_DIR};
    std::ostringstream out, err;
};

TEST_F(ScenarioRun, KeptExpectationsPass) {
    // The press stores 42 in slot 3 and starts a 500 ms timer; the revertive that follows makes
    // the panel show "3:42" in Last. Advancing 1000 ms gives two ticks, hence Ticks at 2. Several
    // expectations may follow one action, since they do not count as actions themselves.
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

TEST_F(ScenarioRun, HostErrorsFailTheRunAtTheirLine) {
    RunResult r = run("press 1 Go \"TP 'x' '1'\"\n");
    // The press itself succeeds, so no step fails; the malformed command is counted under errors
    // instead, and that alone makes passed() false.
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.errors, 1u);
    EXPECT_FALSE(r.passed(false));
    // rfind with position 0 is a test for a prefix, so whatever follows the message on the stream
    // is left open.
    EXPECT_EQ(err.str().rfind("t.scn:1: error: malformed command: TP takes 3 fields, not 2", 0), 0u)
        << err.str();
}

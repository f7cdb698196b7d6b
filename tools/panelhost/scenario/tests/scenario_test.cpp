#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "runner.h"
#include "scenario.h"

using namespace panelhost;

TEST(Scenario, ReadsEveryVerb) {
    std::vector<std::string> errors;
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
    ASSERT_TRUE(s) << errors.front();
    ASSERT_EQ(s->steps.size(), 14u);
    EXPECT_EQ(s->startupLog, LogMode::Brief);
    EXPECT_EQ(s->steps[1].text, "012 - MON 12");
    EXPECT_FALSE(s->steps[2].hasText);
    EXPECT_EQ(s->steps[4].device.name, "CTA Tally Infodriver");
    EXPECT_EQ(s->steps[5].ms, 2000);
    EXPECT_TRUE(s->steps[6].fullLists);
    EXPECT_EQ(s->steps[7].text, "Now the keypad");
    EXPECT_EQ(s->steps[8].device.number, 12);
    EXPECT_EQ(s->steps[9].line, 10);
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
            "t.scn:2: unknown verb 'pres' (press, parent, set, advance, show, say, log, facility, "
            "expect)",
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

class ScenarioRun : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.load(PROBE_PANEL).ok); }

    RunResult run(const std::string& text) {
        std::vector<std::string> errors;
        auto s = parseScenario(text, "t.scn", errors);
        EXPECT_TRUE(s) << (errors.empty() ? "" : errors.front());
        TrafficPrinter printer(out, err);
        printer.setMode(LogMode::Off);
        session.addObserver(&printer);
        ScenarioRunner runner(session, printer, out, err, {});
        RunResult r = runner.run(*s);
        session.removeObserver(&printer);
        return r;
    }

    Session session{defaultFacility(), PROBE_LAYOUT_DIR};
    std::ostringstream out, err;
};

TEST_F(ScenarioRun, KeptExpectationsPass) {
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
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.errors, 1u);
    EXPECT_FALSE(r.passed(false));
    EXPECT_EQ(err.str().rfind("t.scn:1: error: malformed command: TP takes 3 fields, not 2", 0), 0u)
        << err.str();
}

namespace {

std::string temporaryFile(const std::string& name, const std::string& text) {
    const auto path =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

} // namespace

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
    const auto whole = parseScenario(text, file, errors);
    ASSERT_TRUE(whole) << errors.front();
    const auto streamed = loadScenario(file, errors);
    ASSERT_TRUE(streamed) << errors.front();
    ASSERT_EQ(streamed->steps.size(), whole->steps.size());
    for (std::size_t i = 0; i < whole->steps.size(); ++i) {
        const Step &a = whole->steps[i], &b = streamed->steps[i];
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
    EXPECT_TRUE(outline->checksSent);
    std::filesystem::remove(file);
}

// A line with no end in sight is refused where it begins, not held whole.
TEST(ScenarioFile, WithALineLongerThanAnyStepIsRefusedWithoutHoldingIt) {
    const std::string file =
        temporaryFile("endless.scn", "log off\nsay " + std::string(65 * 1024 * 1024, 'x'));
    std::vector<std::string> errors;
    EXPECT_FALSE(loadScenario(file, errors));
    std::filesystem::remove(file);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), file + ":2: a line longer than 64 MiB, which no step needs");
}

// A run reads the file again: a line that went bad after the check is a failed line, and the
// lines around it run.
TEST_F(ScenarioRun, ALineChangedAfterTheCheckFailsTheRun) {
    const std::string file =
        temporaryFile("changed.scn", "press 1 Go \"TP 'text=a' '1' 'Status'\"\n");
    std::vector<std::string> errors;
    ASSERT_TRUE(checkScenario(file, errors));
    std::ofstream(file, std::ios::binary) << "press 1 Go \"TP 'text=a' '1' 'Status'\"\n"
                                             "expect colour 1\n"
                                             "expect control 1 Status text a\n";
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
    EXPECT_EQ(r.steps, 2u);
    EXPECT_EQ(r.failures, 1);
    EXPECT_NE(err.str().find(":2: unknown expectation 'colour'"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("(the file changed after it was checked)"), std::string::npos);
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

// A quiet session keeps no traffic, and the checks of what was sent still see every command.
TEST(QuietSession, KeepsNoTrafficAndStillChecksWhatWasSent) {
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
    const auto s = parseScenario("press 1 Go \"TP 'text=a' '1' 'Status'|IW 12 '7' 3 1\"\n"
                                 "expect sent \"IW 12 '7' 3 1\"\n"
                                 "expect sent \"TP 'text=3:7' '1' 'Last'\"\n"
                                 "expect not-sent \"TP 'text=b' '1' 'Status'\"\n",
                                 "q.scn", errors);
    ASSERT_TRUE(s);
    EXPECT_TRUE(runner.run(*s).passed(true)) << err.str();
    EXPECT_TRUE(session.traffic().entries().empty());
    EXPECT_GT(session.traffic().lastSeq(), 0u);
}

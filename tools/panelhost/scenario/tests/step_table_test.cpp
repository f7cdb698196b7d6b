// The steps' table as the reader and the writers apply it: a line that breaks a rule of its step
// is refused with that rule's message at its line, and the line a writer writes of a step reads
// back as that step, for every kind of step and the texts that need quotes.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scenario.h"
#include "step_line.h"
#include "step_table.h"

namespace {

using namespace panelhost;

// The name becomes the end of the test's name, so it has to be unique in the table and hold only
// letters, digits and underscores. The message is the bare rule; the test puts the file and line
// in front of it.
struct BadLine {
    const char* name;
    const char* line;
    const char* message;
};

class ABadLine : public testing::TestWithParam<BadLine> {};

// Each row runs as a test of its own, so one changed message fails under its row's name and hides
// no other row.
TEST_P(ABadLine, IsRefusedWithTheRuleItBreaks) {
    std::vector<std::string> errors;
    EXPECT_FALSE(
        parseScenario(std::string("say first\n") + GetParam().line + "\n", "t.scn", errors));
    // The whole list is compared, so a second error for the same bad line fails the test as a
    // missing one does.
    EXPECT_EQ(errors, std::vector<std::string>{std::string("t.scn:2: ") + GetParam().message});
}

// The hint about blanks in "" belongs to lines with more words than the step can take. "press 1 Go
// a b" has one too many and gets it, while "press 1" is too short and "show 3 4" has a fitting
// count in a wrong form, so both get the bare usage.
const BadLine badLines[] = {
    {"a_verb_in_quotes", "\"press\" 1 Go", "a line must begin with a verb, not a text"},
    {"a_text_run_on", "parent \"a\"b", "a blank must follow the closing \" of a text"},
    {"expect_alone", "expect",
     "usage: expect slot|control|sent|not-sent|reply|shown|hidden|timer ..."},
    {"press_without_a_control", "press 1", "usage: press PANEL CONTROL [VALUE]"},
    {"press_with_two_values", "press 1 Go a b",
     "usage: press PANEL CONTROL [VALUE] (put a text with blanks in \"\")"},
    {"set_a_negative_device", "set -1 3 x", "a device number -1 is out of range"},
    {"set_a_slot_not_a_number", "set 12 3x 1", "a slot must be a whole number, not '3x'"},
    {"set_a_slot_in_quotes", "set 12 \"3\" 1", "a slot must be a whole number, not '3'"},
    {"set_a_slot_past_int", "set 12 99999999999 1", "a slot 99999999999 is out of range"},
    {"advance_back", "advance -5", "a duration (milliseconds, or with ms or s) -5 is out of range"},
    {"advance_in_minutes", "advance 5m",
     "a duration (milliseconds, or with ms or s) must be a whole number, not '5m'"},
    {"show_two_panels", "show 3 4", "usage: show [PANEL] [full]"},
    {"show_three_words", "show 1 2 3",
     "usage: show [PANEL] [full] (put a text with blanks in \"\")"},
    {"log_an_unknown_mode", "log loud", "usage: log full|brief|off"},
    {"log_two_modes", "log brief off",
     "usage: log full|brief|off (put a text with blanks in \"\")"},
    {"expect_sent_nothing", "expect sent", "usage: expect sent|not-sent COMMAND"},
    {"expect_not_sent_two_words", "expect not-sent a b",
     "usage: expect sent|not-sent COMMAND (put a text with blanks in \"\")"},
    {"expect_reply_nothing", "expect reply", "usage: expect reply TEXT|none"},
    {"expect_hidden_nothing", "expect hidden", "usage: expect shown|hidden PANEL"},
    {"expect_slot_without_text", "expect slot 12 312", "usage: expect slot DEVICE SLOT TEXT"},
    {"expect_a_timer_not_a_number", "expect timer x running",
     "a timer id must be a whole number, not 'x'"},
    {"expect_a_stopped_timer_with_a_period", "expect timer 1 stopped 500",
     "usage: expect timer ID running [PERIOD] | expect timer ID stopped"},
    {"expect_a_timer_without_state", "expect timer 1",
     "usage: expect timer ID running [PERIOD] | expect timer ID stopped"},
    {"expect_a_period_of_nothing", "expect timer 1 running 0", "a period 0 is out of range"},
};
INSTANTIATE_TEST_SUITE_P(Rules, ABadLine, testing::ValuesIn(badLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads a text that must be exactly one step. The checks are EXPECT because a gtest ASSERT returns
// from its function without a value, which cannot compile here; after a failure the caller gets an
// empty Step and goes on to the next line.
Step read(const std::string& line) {
    std::vector<std::string> errors;
    const auto scenario = parseScenario(line + "\n", "t.scn", errors);
    EXPECT_TRUE(scenario) << line << ": " << (errors.empty() ? "" : errors.front());
    EXPECT_TRUE(!scenario || scenario->steps.size() == 1) << line;
    return scenario && scenario->steps.size() == 1 ? scenario->steps.front() : Step{};
}

// For steps set up field by field: what fill leaves alone keeps the default of Step, and that
// default is compared after reading too. An empty function tests false, so a step without fields
// needs no fill.
Step step(StepKind kind, const std::function<void(Step&)>& fill = {}) {
    Step s;
    s.kind = kind;
    if (fill) {
        fill(s);
    }
    return s;
}

TEST(AWrittenStep, ReadsBackAsTheStepItWas) {
    using K = StepKind;
    // Blanks, quotes, a backslash, a # that would begin a comment outside quotes, and a tab at the
    // end that trimming would lose.
    const std::string awkward = "a \"b\" \\c #d\t";
    // Several rows are near twins that only the written form keeps apart: device 12 and a device
    // named "12", the word full and a panel called "full", no reply and a reply whose text is
    // "none" or empty. If the writer dropped the quotes, one would read back as the other.
    const Step steps[] = {
        pressStep("3", "MtxDest", "012 - MON 12"),
        pressStep("1", "Pad_4", ""),
        pressStep("a b", "x\"y", "#5"),
        parentStep("myParam=abc"),
        parentStep(awkward),
        setStep(12, 312, ""),
        setStep(12, -1, awkward),
        step(K::Set, [](Step& s) { s.device.name = "CTA Tally Infodriver"; }),
        step(K::Set, [](Step& s) { s.device.name = "12"; }),
        advanceStep(0),
        advanceStep(2000),
        step(K::Show),
        step(K::Show, [](Step& s) { s.panel = "3", s.fullLists = true; }),
        step(K::Show, [](Step& s) { s.fullLists = true; }),
        step(K::Show, [](Step& s) { s.panel = "full"; }),
        step(K::Say),
        step(K::Say, [&](Step& s) { s.text = awkward; }),
        logStep(LogMode::Full),
        logStep(LogMode::Brief),
        logStep(LogMode::Off),
        facilityStep("studio_a.facility.json"),
        facilityStep("a folder/with blanks.json"),
        step(K::ExpectSlot, [](Step& s) { s.device.number = 12, s.slot = 312, s.text = "42"; }),
        step(K::ExpectControl,
             [](Step& s) {
                 s.panel = "3", s.control = "UMD_ID", s.property = "text", s.text = "4 2";
             }),
        sentStep(true, "IW 12 '42' 312 1"),
        sentStep(false, "TP 'text=' '3' 'Value'"),
        replyStep(std::nullopt),
        replyStep(std::string("none")),
        replyStep(std::string("")),
        step(K::ExpectShown, [](Step& s) { s.panel = "1"; }),
        step(K::ExpectHidden, [](Step& s) { s.panel = "2"; }),
        step(K::ExpectTimer, [](Step& s) { s.timer = 1, s.running = true, s.period = 500; }),
        step(K::ExpectTimer, [](Step& s) { s.timer = 1, s.running = true; }),
        step(K::ExpectTimer, [](Step& s) { s.timer = 2; }),
    };
    std::set<StepKind> written;
    for (const Step& s : steps) {
        const std::string line = stepLine(s);
        // Names the written line in each failure below, since the comparisons alone do not say
        // which step they belong to.
        SCOPED_TRACE(line);
        const Step r = read(line);
        EXPECT_EQ(r.kind, s.kind);
        EXPECT_EQ(r.panel, s.panel);
        EXPECT_EQ(r.control, s.control);
        EXPECT_EQ(r.property, s.property);
        // Compared for every kind, so a reply of empty text that came back as no reply fails here,
        // although the text of both could be empty.
        EXPECT_EQ(r.hasText, s.hasText);
        if (s.kind != StepKind::ExpectReply || s.hasText) { // no reply has no text
            EXPECT_EQ(r.text, s.text);
        }
        EXPECT_EQ(r.device.number, s.device.number);
        EXPECT_EQ(r.device.name, s.device.name);
        EXPECT_EQ(r.slot, s.slot);
        EXPECT_EQ(r.ms, s.ms);
        EXPECT_EQ(r.fullLists, s.fullLists);
        EXPECT_EQ(r.log, s.log);
        EXPECT_EQ(r.timer, s.timer);
        EXPECT_EQ(r.running, s.running);
        EXPECT_EQ(r.period, s.period);
        written.insert(s.kind);
    }
    // A kind of step added to the table is written and read back here too.
    for (const StepRow& row : stepTable()) {
        // A row whose kind no step above has counts 0 and fails with its usage text, which tells
        // which step is missing from the array.
        EXPECT_EQ(written.count(row.kind), 1u) << row.usage;
    }
}

// What the reader takes besides the writers' own form: the words of show in either order, a
// step's word in quotes, words to the end of a line, a duration in seconds, a device by name.
TEST(AHandWrittenLine, ReadsAsTheLineTheWriterWritesOfIt) {
    const struct {
        const char* line;
        const char* written;
    } lines[] = {
        {"show full 3", "show 3 full"},
        {"log \"brief\"", "log brief"},
        {"expect \"sent\" x", "expect sent \"x\""},
        {"say Now   the keypad  # a comment", "say \"Now the keypad\""},
        {"advance 2s", "advance 2000"},
        {"set \"CTA Tally Infodriver\" 312 42", "set \"CTA Tally Infodriver\" 312 \"42\""},
        {"press 3 MtxDest 012", "press 3 MtxDest 012"},
        {"expect timer 1 running", "expect timer 1 running"},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        // Reading and writing again brings each spelling to the writer's one form: "advance 2s" is
        // held as 2000 milliseconds and comes out as "advance 2000".
        EXPECT_EQ(stepLine(read(l.line)), l.written);
    }
}

} // namespace

// The steps' table as the reader applies it: a line that breaks a rule of its step is refused
// with that rule's message at its line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scenario.h"

namespace {

using namespace panelhost;

struct BadLine {
    const char* name;
    const char* line;
    const char* message;
};

class ABadLine : public testing::TestWithParam<BadLine> {};

TEST_P(ABadLine, IsRefusedWithTheRuleItBreaks) {
    std::vector<std::string> errors;
    EXPECT_FALSE(
        parseScenario(std::string("say first\n") + GetParam().line + "\n", "t.scn", errors));
    EXPECT_EQ(errors, std::vector<std::string>{std::string("t.scn:2: ") + GetParam().message});
}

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

} // namespace

/*
 * Checks how a panel with alarm handling on treats button presses and direct acknowledgements.
 * Each test scripts the host's replies, triggers the action and compares the full ordered list of
 * commands sent. The expected path is a listing of the alarm controls, then for each control a
 * write of its alarm property and, depending on the text, a read or write of its value. Presses
 * that are no alarm action must instead arrive at the panel's own buttonEvent without any command
 * being sent.
 */
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_panel.h"
#include "test_host.h"

namespace {

using panel_test::TestHost;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// A panel class that turns the alarm control handling on.
class AlarmPanel : public RecordingPanel {
public:
    // The handling has to be switched on: a plain RecordingPanel gets these same presses in
    // buttonEvent.
    explicit AlarmPanel(zarn_client_callback* host) : RecordingPanel(host, "") {
        setAlarmHandling(true);
    }
};

// The request for the controls of panel 1 whose names begin with alm_. It is the first command of
// an alarm action, and its reply decides which controls are touched.
const char* const listing = "XI '1' 'alm_'";

// One button press and its outcome. A case fills either sent or handlers, or leaves handlers empty
// to say that the alarm handling consumed the press.
struct AlarmCase {
    const char* name;
    std::string panel;
    std::string control;
    std::string command;
    std::vector<std::string> sent;     // after the listing
    std::vector<std::string> handlers; // what reached the panel's own handlers
};

class AlarmControlsTest : public testing::TestWithParam<AlarmCase> {};

// The two controls start at different values on purpose: alm_a reports 1, which acknowledging
// changes, and alm_b reports 3, which it leaves, so a single press shows both outcomes.
TEST_P(AlarmControlsTest, AppliesThePressToEveryAlarmControl) {
    const AlarmCase& c = GetParam();
    TestHost host;
    AlarmPanel panel(&host);
    host.answer(listing, "alm_a,alm_b");
    host.answer("TG '1' 'alm_a' 'value'", "value=1");
    host.answer("TG '1' 'alm_b' 'value'", "value=3");

    panel_test::pressButton(panel, c.panel, c.control, c.command);

    std::vector<std::string> expected;
    // A consumed press begins with the listing. One passed on to buttonEvent sends nothing at all,
    // so the expected list stays empty.
    if (c.handlers.empty()) {
        expected.push_back(listing);
    }
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_THAT(host.commands(), ElementsAreArray(expected));
    EXPECT_THAT(panel.calls, ElementsAreArray(c.handlers));
}

// The commands after the listing when both controls are acknowledged. Each gets the alarm text and
// is asked for its value; only alm_a, which answers 1, is then set to 4. The text is a parameter
// because "ack" and "4" lead to the same steps but are sent on as given.
const std::vector<std::string> acknowledged(const std::string& alarm) {
    return {"TP 'alarm=" + alarm + "' '1' 'alm_a'", "TG '1' 'alm_a' 'value'",
            "TP 'value=4' '1' 'alm_a'", "TP 'alarm=" + alarm + "' '1' 'alm_b'",
            "TG '1' 'alm_b' 'value'"};
}

// The alarm text selects the steps. "ack" and "4" acknowledge, another single character is also
// written as the value without reading it first, and longer or empty text sets the alarm property
// alone. "x" becomes value 0 because toInt finds no digit. AckAll ignores its own command and acts
// as "4", and a press on panel 3 still addresses the controls of panel 1.
INSTANTIATE_TEST_SUITE_P(
    Presses, AlarmControlsTest,
    testing::Values(
        AlarmCase{"ActionAllAck", "1", "ActionAll", "alarm=ack", acknowledged("ack"), {}},
        AlarmCase{
            "ActionAllFourAcknowledgesToo", "1", "ActionAll", "alarm=4", acknowledged("4"), {}},
        AlarmCase{"AckAllWhateverItsCommand", "1", "AckAll", "mute=1", acknowledged("4"), {}},
        AlarmCase{"AckAllOnAnyPanel", "3", "AckAll", "", acknowledged("4"), {}},
        AlarmCase{"ActionAllOneCharacterSetsTheValue",
                  "1",
                  "ActionAll",
                  "alarm=2",
                  {"TP 'alarm=2' '1' 'alm_a'", "TP 'value=2' '1' 'alm_a'",
                   "TP 'alarm=2' '1' 'alm_b'", "TP 'value=2' '1' 'alm_b'"},
                  {}},
        AlarmCase{"ActionAllOneNonDigitSetsWhatToIntGives",
                  "1",
                  "ActionAll",
                  "alarm=x",
                  {"TP 'alarm=x' '1' 'alm_a'", "TP 'value=0' '1' 'alm_a'",
                   "TP 'alarm=x' '1' 'alm_b'", "TP 'value=0' '1' 'alm_b'"},
                  {}},
        AlarmCase{"ActionAllLongerTextOnlySetsAlarm",
                  "1",
                  "ActionAll",
                  "alarm=12",
                  {"TP 'alarm=12' '1' 'alm_a'", "TP 'alarm=12' '1' 'alm_b'"},
                  {}},
        AlarmCase{"ActionAllWithoutValueSetsEmptyAlarm",
                  "1",
                  "ActionAll",
                  "alarm",
                  {"TP 'alarm=' '1' 'alm_a'", "TP 'alarm=' '1' 'alm_b'"},
                  {}},
        AlarmCase{"ActionAllWithOtherHeadReachesButtonEvent",
                  "1",
                  "ActionAll",
                  "mute=1",
                  {},
                  {"button 1 ActionAll mute=1"}},
        AlarmCase{"OtherControlReachesButtonEvent",
                  "1",
                  "Set",
                  "alarm=ack",
                  {},
                  {"button 1 Set alarm=ack"}}),
    [](const testing::TestParamInfo<AlarmCase>& info) { return std::string(info.param.name); });

// Goes through the replies that decide whether acknowledging writes value 4. The empty value and
// the reply for another property both leave textGet with an empty result, and neither leads to a
// write, whereas a number such as -1 or 99 does.
TEST(AlarmAcknowledgement, LeavesValuesZeroAndTwoToFiveAndAcknowledgesTheRest) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"value=0", false}, {"value=2", false}, {"value=3", false}, {"value=4", false},
        {"value=5", false}, {"value=1", true},  {"value=6", true},  {"value=99", true},
        {"value=-1", true}, {"value=", false},  {"text=1", false},
    };
    for (const auto& [reply, setsValue] : cases) {
        SCOPED_TRACE(reply);
        // A new host and panel for each reply keep the recorded commands of one case out of the
        // next.
        TestHost host;
        AlarmPanel panel(&host);
        host.answer(listing, "alm_1");
        host.answer("TG '1' 'alm_1' 'value'", reply);
        panel_test::DebugCapture debug; // a reply for another property is reported there
        panel.actionAlarmControls("ack");
        std::vector<std::string> expected = {listing, "TP 'alarm=ack' '1' 'alm_1'",
                                             "TG '1' 'alm_1' 'value'"};
        if (setsValue) {
            expected.push_back("TP 'value=4' '1' 'alm_1'");
        }
        EXPECT_THAT(host.commands(), ElementsAreArray(expected));
    }
}

// A missing reply must not be taken for value 0 or 1: after the question no write follows.
TEST(AlarmAcknowledgement, NoReplyToTheValueLeavesTheControlAlone) {
    TestHost host;
    AlarmPanel panel(&host);
    host.answer(listing, "alm_1");
    panel.actionAlarmControls("ack");
    EXPECT_THAT(host.commands(),
                ElementsAre(listing, "TP 'alarm=ack' '1' 'alm_1'", "TG '1' 'alm_1' 'value'"));
}

// Without a listing there are no controls to work on, yet the press still counts as handled and
// does not reach buttonEvent.
TEST(AlarmControls, NoListingReplySendsNothingMore) {
    TestHost host;
    AlarmPanel panel(&host);
    panel_test::pressButton(panel, "1", "AckAll");
    EXPECT_THAT(host.commands(), ElementsAre(listing));
    EXPECT_THAT(panel.calls, IsEmpty());
}

} // namespace

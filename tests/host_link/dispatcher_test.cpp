/*
 * Feeds host events through the panel's callback and checks which handler they reach and with what
 * contents. RecordingPanel notes each handler call as a line of text, and TestHost notes the
 * commands sent back, so a test can show both that an event arrived and that nothing else
 * happened. Further tests cover who releases a parent reply, records that are null or lack texts,
 * and the life of an object: what it sends on destruction, how it works without a host, and that
 * two objects stay apart.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_panel.h"
#include "test_host.h"

// Declared outside the unnamed namespace; inside it the name would have internal linkage and not
// refer to the library's array.
extern const char zarn_build_marker[];

namespace {

using panel_test::ButtonRecord;
using panel_test::RevertiveRecord;
using panel_test::TestHost;
using testing::ElementsAre;
using testing::IsEmpty;

// Some event types carry a number in the pointer itself. The result is only passed and compared,
// never followed.
void* asData(std::intptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The host is declared before the panel so that it is destroyed after it: the panel's destructor
// still sends AS to it.
class DispatcherTest : public testing::Test {
protected:
    TestHost host;
    RecordingPanel panel{&host, "panels"};
};

TEST_F(DispatcherTest, ConstructionSendsNothing) {
    EXPECT_THAT(host.commands(), IsEmpty());
}

// The record is a valid one, so the type alone is the reason that no handler runs.
TEST_F(DispatcherTest, TypesOutsideOneToSevenAreIgnored) {
    for (int type : {zarn_type::command, 8, 9, -1, 100}) {
        SCOPED_TRACE(type);
        RevertiveRecord record(1, 2, "x");
        EXPECT_EQ(panel.callback(record.get(), type), nullptr);
    }
    EXPECT_THAT(panel.calls, IsEmpty());
    EXPECT_THAT(host.commands(), IsEmpty());
}

TEST_F(DispatcherTest, RevertiveReachesRevertiveEvent) {
    panel_test::sendRevertive(panel, 12, 301, "42");
    panel_test::sendRevertive(panel, 12, 302, "");
    EXPECT_THAT(panel.calls, ElementsAre("revertive 12 301 42", "revertive 12 302 "));
}

// The text is longer than the array declared for it in the record, so it must be read up to its
// NUL and not cut at the declared size.
TEST_F(DispatcherTest, RevertiveTextRunsPastTheDeclaredArea) {
    const std::string longText(300, 'v');
    panel_test::sendRevertive(panel, 1, 2, longText);
    EXPECT_THAT(panel.calls, ElementsAre("revertive 1 2 " + longText));
}

// A press without a command has empty head and value, which the recording shows as a bare equals
// sign.
TEST_F(DispatcherTest, ButtonPressReachesButtonEvent) {
    panel_test::pressButton(panel, "3", "MtxDest", "value=012 - CAM 12");
    panel_test::pressButton(panel, "1", "MixerInput");
    EXPECT_THAT(panel.calls,
                ElementsAre("button 3 MtxDest value=012 - CAM 12", "button 1 MixerInput ="));
}

TEST_F(DispatcherTest, AlarmPressesReachButtonEventWhileAlarmHandlingIsOff) {
    panel_test::pressButton(panel, "1", "ActionAll", "alarm=ack");
    panel_test::pressButton(panel, "1", "AckAll");
    EXPECT_THAT(panel.calls, ElementsAre("button 1 ActionAll alarm=ack", "button 1 AckAll ="));
    EXPECT_THAT(host.commands(), IsEmpty());
}

// Timer 7 is sent by hand as a raw pointer value, to show that the number is taken from the
// pointer and no memory is read.
TEST_F(DispatcherTest, TimerIdTravelsInThePointerValue) {
    panel_test::sendTimerTick(panel, 1);
    EXPECT_EQ(panel.callback(asData(7), zarn_type::timer), nullptr);
    EXPECT_THAT(panel.calls, ElementsAre("timer 1", "timer 7"));
}

// The reply is the script's allocation and has to outlive the call, so the host gets a copy and
// later returns it through handBack, where it is freed. The handler sees head and value only in
// the record: "myParam.x=5" is noted as "myParam=5".
TEST_F(DispatcherTest, ParentCommandIsParsedAndTheReplyCopiedIntoANewBuffer) {
    panel.parentReply = "abc";
    char text[] = "myParam.x=5";
    char* reply = panel.callback(text, zarn_type::parent);
    ASSERT_NE(reply, nullptr);
    EXPECT_NE(reply, panel.parentReply.c_str());
    EXPECT_EQ(std::memcmp(reply, "abc", 4), 0); // the text and its NUL
    EXPECT_STREQ(text, "myParam.x=5");          // the host's text is left as it was
    EXPECT_EQ(panel.callback(reply, zarn_type::handBack), nullptr); // released by the script
    EXPECT_THAT(panel.calls, ElementsAre("parent myParam=5"));
}

// The host tells "no answer" by a null pointer, so an empty reply must not become an allocated
// empty text.
TEST_F(DispatcherTest, EmptyParentReplyReachesTheHostAsNull) {
    EXPECT_EQ(panel_test::sendParentCommand(panel, "mode=1"), std::nullopt);
}

TEST_F(DispatcherTest, NullOrEmptyParentCommandStillReachesParentEvent) {
    panel.parentReply = "r";
    EXPECT_EQ(panel_test::sendParentCommand(panel, nullptr), "r");
    EXPECT_EQ(panel_test::sendParentCommand(panel, ""), "r");
    EXPECT_THAT(panel.calls, ElementsAre("parent =", "parent ="));
}

TEST_F(DispatcherTest, HandBackOfNullIsHarmless) {
    EXPECT_EQ(panel.callback(nullptr, zarn_type::handBack), nullptr);
    EXPECT_THAT(panel.calls, IsEmpty());
}

// 99 is no usable address, so a dispatcher that looked behind the pointer would likely crash here.
TEST_F(DispatcherTest, TypesSixAndSevenCarryTheDataPointerUnread) {
    int marker = 0;
    EXPECT_EQ(panel.callback(&marker, zarn_type::type6), nullptr);
    EXPECT_EQ(panel.lastData, &marker);
    EXPECT_EQ(panel.callback(asData(99), zarn_type::type7), nullptr);
    EXPECT_EQ(panel.lastData, asData(99));
    EXPECT_THAT(panel.calls, ElementsAre("type6", "type7"));
}

// Overrides the other handlers but not those for types 6 and 7, so the base class versions run.
TEST(DispatcherDefaults, TypesSixAndSevenDoNothingByDefault) {
    struct MinimalPanel : zarn_script_helper {
        using zarn_script_helper::zarn_script_helper;
        void buttonEvent(button_event&) override {}
        int revertiveEvent(revertive_event&) override { return 0; }
        zarn_string parentEvent(parent_event&) override { return zarn_string(); }
        void timerEvent(int) override {}
    };
    TestHost host;
    MinimalPanel panel(&host, "");
    EXPECT_EQ(panel.callback(nullptr, zarn_type::type6), nullptr);
    EXPECT_EQ(panel.callback(asData(1), zarn_type::type7), nullptr);
    EXPECT_THAT(host.commands(), IsEmpty());
}

// A host that passes no record, or a record without texts, must not bring the script down.
TEST_F(DispatcherTest, MissingRecordsAndTextsReadAsEmpty) {
    EXPECT_EQ(panel.callback(nullptr, zarn_type::revertive), nullptr);
    EXPECT_EQ(panel.callback(nullptr, zarn_type::button), nullptr);
    button_record bare{}; // no texts and no command
    EXPECT_EQ(panel.callback(&bare, zarn_type::button), nullptr);
    // Starts as a parsed command and then has its texts set to null, to reach the case of a
    // command that exists but holds no strings.
    parsed_command command(nullptr);
    command.head = nullptr;
    command.value = nullptr;
    button_record commandWithoutTexts{};
    commandWithoutTexts.command = &command;
    EXPECT_EQ(panel.callback(&commandWithoutTexts, zarn_type::button), nullptr);
    EXPECT_THAT(panel.calls,
                ElementsAre("revertive 0 0 ", "button   =", "button   =", "button   ="));
}

// The inner scope destroys the panel while the host is still there to record its last command.
TEST(DispatcherLifetime, DestructionSendsAsLast) {
    TestHost host;
    {
        RecordingPanel panel(&host, "");
        panel.stopTimer(1);
    }
    EXPECT_THAT(host.commands(), ElementsAre("ET 1", "AS"));
}

// The host does reply here, but the object is going away and leaves the reply where it is.
TEST(DispatcherLifetime, DestructionHandsNoReplyBack) {
    TestHost host;
    host.answer("AS", "bye");
    { RecordingPanel panel(&host, ""); }
    EXPECT_THAT(host.commands(), ElementsAre("AS"));
    EXPECT_EQ(host.handBackCount(), 0);
}

TEST(DispatcherLifetime, WithoutHostEventsStillReachTheHandlers) {
    // Held by pointer so that the test can end the panel's life itself, on its last line.
    auto panel = std::make_unique<RecordingPanel>(nullptr, "panels");
    panel_test::sendRevertive(*panel, 1, 2, "3");
    panel_test::pressButton(*panel, "1", "AckAll");
    panel->parentReply = "x";
    EXPECT_EQ(panel_test::sendParentCommand(*panel, "a=b"), "x");
    EXPECT_THAT(panel->calls, ElementsAre("revertive 1 2 3", "button 1 AckAll =", "parent a=b"));
    panel.reset(); // sends nothing: there is nowhere to send
}

// Both panels are alive at once, so a host or directory kept in shared static state would show up
// as a command in the wrong list.
TEST(DispatcherLifetime, EachObjectKeepsItsOwnHostAndDirectory) {
    TestHost hostA;
    TestHost hostB;
    RecordingPanel a(&hostA, "dirA");
    RecordingPanel b(&hostB, "dirB");
    hostA.answerPrefix("PS", "ok");
    hostB.answerPrefix("PS", "ok");
    a.showPanel("1", "f.zarn_ui", "");
    b.showPanel("2", "g.zarn_ui", "");
    EXPECT_THAT(hostA.commands(), ElementsAre("PS '1' 'dirA/f.zarn_ui'"));
    EXPECT_THAT(hostB.commands(), ElementsAre("PS '2' 'dirB/g.zarn_ui'"));
}

// A null directory behaves like an empty one: the file name goes out without a slash before it.
TEST(DispatcherLifetime, NullPanelDirectoryIsEmpty) {
    TestHost host;
    RecordingPanel panel(&host, nullptr);
    panel.preparePanel("1", "Menu_Bar.zarn_ui", "");
    EXPECT_THAT(host.commands(), ElementsAre("PI '1' 'Menu_Bar.zarn_ui'"));
}

TEST(BuildMarker, SignatureTextIsInTheLibrary) {
    const std::string marker(zarn_build_marker);
    const std::string signature = "ZARN_SIG,name=zarn_script_helper,type=LIB,version=4.8.6.0,"
                                  "date=16/06/2017,author=";
    // Only the fixed beginning is compared; the check after it asks that some text follows
    // "author=".
    EXPECT_EQ(marker.substr(0, signature.size()), signature);
    EXPECT_GT(marker.size(), signature.size());
}

} // namespace

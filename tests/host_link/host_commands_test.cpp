/*
 * Checks the command texts that zarn_script_helper sends to its host, how it reads the replies,
 * and what its operations give when there is no host. A test sets the answers on a TestHost, calls
 * operations through a RecordingPanel built on it, then reads the host's list of commands and its
 * count of replies handed back. Answers have to be set before the call that needs them, and a
 * DebugCapture has to exist before the call whose debug text it catches. The tables hold one
 * operation or one reply per case, and the single tests cover sequences, where one call could
 * leave something behind for the next.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_panel.h"
#include "test_host.h"

namespace {

using panel_test::DebugCapture;
using panel_test::TestHost;
using testing::ElementsAre;
using testing::IsEmpty;

// Copies the entries in order into standard strings, which the matchers can compare and print. The
// copies also outlive the list, which is often a temporary returned by the call under test.
std::vector<std::string> entries(const zarn_stringlist& list) {
    std::vector<std::string> out;
    for (zarn_stringlistIterator it = list.begin(); it != list.end(); ++it) {
        out.push_back((*it).c_str());
    }
    return out;
}

// ---- the texts sent ----

struct TextCase {
    const char* name;
    // The panel's directory. It goes before the file name in the show and prepare commands and
    // leaves the other commands as they are.
    const char* directory;
    // Takes the helper by reference, so the calls run on the very panel whose host is read
    // afterwards.
    std::function<void(zarn_script_helper&)> operation;
    std::string sent;
};

class CommandTextTest : public testing::TestWithParam<TextCase> {};

// ElementsAre with one text asks for exactly one command, so an operation that sends a second one
// fails even if the first is right.
TEST_P(CommandTextTest, SendsExactlyThisText) {
    const TextCase& c = GetParam();
    TestHost host;
    RecordingPanel panel(&host, c.directory);
    c.operation(panel);
    EXPECT_THAT(host.commands(), ElementsAre(c.sent));
}

using H = zarn_script_helper;

// Text fields go out in apostrophes and numbers bare. An empty extra field is left out of a show
// or prepare command, but an empty value stays in its place, as in 'TP '=' '1' 'c''. The directory
// is joined with a slash without a look at its end, so "panels/" gives two. A timer with period 0
// sends "ET 1", the same text that stopTimer sends, while a negative period is sent as it is.
INSTANTIATE_TEST_SUITE_P(
    Operations, CommandTextTest,
    testing::Values(
        TextCase{"ShowWithoutDirectoryOrExtra", "",
                 [](H& h) { h.showPanel("2", "Mixer_Inputs.zarn_ui", ""); },
                 "PS '2' 'Mixer_Inputs.zarn_ui'"},
        TextCase{"ShowWithDirectoryAndExtra", "panels",
                 [](H& h) { h.showPanel("2", "Mixer_Inputs.zarn_ui", "x"); },
                 "PS '2' 'panels/Mixer_Inputs.zarn_ui' 'x'"},
        TextCase{"DirectoryEndingInSlashKeepsBoth", "panels/",
                 [](H& h) { h.showPanel("2", "Mixer_Inputs.zarn_ui", ""); },
                 "PS '2' 'panels//Mixer_Inputs.zarn_ui'"},
        TextCase{"PrepareWithDirectory", "C:\\panels",
                 [](H& h) { h.preparePanel("1", "Menu_Bar.zarn_ui", ""); },
                 "PI '1' 'C:\\panels/Menu_Bar.zarn_ui'"},
        TextCase{"PrepareWithExtra", "", [](H& h) { h.preparePanel("6", "P.zarn_ui", "e f"); },
                 "PI '6' 'P.zarn_ui' 'e f'"},
        TextCase{"Remove", "d", [](H& h) { h.removePanel("3"); }, "PR '3'"},
        TextCase{"SetProperty", "",
                 [](H& h) { h.setControl("statesheet", "KQSourceSelected", "1", "MixerInput"); },
                 "TP 'statesheet=KQSourceSelected' '1' 'MixerInput'"},
        TextCase{"SetEmptyPropertyAndValue", "", [](H& h) { h.setControl("", "", "1", "c"); },
                 "TP '=' '1' 'c'"},
        TextCase{"SetText", "", [](H& h) { h.setControl("clear", "3", "MtxDest"); },
                 "TP 'clear' '3' 'MtxDest'"},
        TextCase{"SetTextWithEquals", "", [](H& h) { h.setControl("text=0", "2", "Out_1"); },
                 "TP 'text=0' '2' 'Out_1'"},
        TextCase{"ListEntry", "",
                 [](H& h) {
                     // The list keeps the property, the width, the separator, the panel and the
                     // control; each call adds a number and a name. With width 3, 7 becomes 007,
                     // then come " - " and the name.
                     H::numbered_list list("add", 3, " - ", "3", "MtxDest");
                     h.setControl(list, 7, "CAM 7");
                 },
                 "TP 'add=007 - CAM 7' '3' 'MtxDest'"},
        TextCase{"ListEntryWiderThanItsWidth", "",
                 [](H& h) {
                     // The width is a minimum: 1234 keeps all four digits. The separator is sent
                     // even with an empty name.
                     H::numbered_list list("add", 3, " - ", "6", "VidSrc");
                     h.setControl(list, 1234, "");
                 },
                 "TP 'add=1234 - ' '6' 'VidSrc'"},
        TextCase{"ListEntryNegativeZeroPaddedAfterTheSign", "",
                 [](H& h) {
                     // The sign counts towards the width and comes before the zeros, so -7 in
                     // width 3 is -07, not -007 or 0-7.
                     H::numbered_list list("add", 3, ":", "1", "c");
                     h.setControl(list, -7, "x");
                 },
                 "TP 'add=-07:x' '1' 'c'"},
        TextCase{"ListEntryAtTheIntLimitWithoutWidth", "",
                 [](H& h) {
                     // INT_MIN has no positive counterpart in an int, so code that simply negates
                     // the number to print its digits would overflow here.
                     H::numbered_list list("", 0, "", "", "");
                     h.setControl(list, INT_MIN, "");
                 },
                 "TP '=-2147483648' '' ''"},
        TextCase{"ListEntryWideWidth", "",
                 [](H& h) {
                     // Wider than a 32-bit number can be: 42 gets ten zeros in front of it.
                     H::numbered_list list("p", 12, "", "1", "c");
                     h.setControl(list, 42, "");
                 },
                 "TP 'p=000000000042' '1' 'c'"},
        TextCase{"TextGet", "",
                 [](H& h) {
                     // The string is there because the call needs one; only the text sent is
                     // checked here. The command names the panel and control first and the
                     // property last, the reverse of the call's order.
                     zarn_string out;
                     h.textGet("value", "1", "alm_1", out);
                 },
                 "TG '1' 'alm_1' 'value'"},
        TextCase{"Enable", "", [](H& h) { h.enableControl("2", "Assign"); }, "CE '2' 'Assign'"},
        TextCase{"Disable", "", [](H& h) { h.disableControl("2", "Assign"); }, "CD '2' 'Assign'"},
        TextCase{"FindDevice", "", [](H& h) { h.findDevice("CTA SDI Router", nullptr, nullptr); },
                 "SD 'CTA SDI Router'"},
        TextCase{"ListControls", "", [](H& h) { h.listControls("1", "alm_"); }, "XI '1' 'alm_'"},
        TextCase{"LookupName", "",
                 [](H& h) {
                     zarn_string out;
                     h.lookupName(7, 1, 5, out);
                 },
                 "RN 7 1 5"},
        TextCase{"NumbersAtTheIntLimits", "",
                 [](H& h) {
                     // The longest negative and the longest positive int in one command, with
                     // their digits and sign whole.
                     zarn_string out;
                     h.lookupName(INT_MIN, 0, INT_MAX, out);
                 },
                 "RN -2147483648 0 2147483647"},
        TextCase{"LookupNameInADatabase", "",
                 [](H& h) {
                     // The database keeps the first two numbers and the call gives the index. The
                     // text must be the one the three-number call would send.
                     H::name_database names(12, 3);
                     zarn_string out;
                     h.lookupName(names, 128, out);
                 },
                 "RN 12 3 128"},
        TextCase{"DatabaseAtTheIntLimits", "",
                 [](H& h) {
                     H::name_database names(INT_MIN, INT_MAX);
                     zarn_string out;
                     h.lookupName(names, INT_MIN, out);
                 },
                 "RN -2147483648 2147483647 -2147483648"},
        TextCase{"SetInARow", "",
                 [](H& h) {
                     // In a row the number goes at the end of the control's name, without padding:
                     // Out_ and 12 make Out_12. In a list it goes into the value instead.
                     H::control_row row("text", "2", "Out_");
                     h.setControl(row, 12, "CAM 1");
                 },
                 "TP 'text=CAM 1' '2' 'Out_12'"},
        TextCase{"SetInARowNegativeAndEmpty", "",
                 [](H& h) {
                     // With every text empty the control's name is the number alone, sign
                     // included, and the property's equals sign is still sent.
                     H::control_row row("", "", "");
                     h.setControl(row, -3, "");
                 },
                 "TP '=' '' '-3'"},
        TextCase{"Register", "", [](H& h) { h.registerSlots(12, 101, 828, false); },
                 "IR 12 101 828"},
        TextCase{"RegisterAdd", "", [](H& h) { h.registerSlots(12, 101, 828, true); },
                 "IR 12 101 828 'ADD'"},
        TextCase{"Unregister", "", [](H& h) { h.unregisterDevice(12); }, "IU 12"},
        TextCase{"Poll", "", [](H& h) { h.pollSlots(12, 631, 694); }, "IP 12 631 694"},
        TextCase{"WriteFlagged", "", [](H& h) { h.writeSlot(12, "5", 301, true); },
                 "IW 12 '5' 301 1"},
        TextCase{"WriteUnflagged", "", [](H& h) { h.writeSlot(12, "5", 301, false); },
                 "IW 12 '5' 301 0"},
        TextCase{"WriteEmptyValue", "", [](H& h) { h.writeSlot(12, "", 301, true); },
                 "IW 12 '' 301 1"},
        TextCase{"WriteNegativeNumbers", "", [](H& h) { h.writeSlot(-1, "v", -2, true); },
                 "IW -1 'v' -2 1"},
        TextCase{"StartTimer", "", [](H& h) { h.startTimer(1, 500); }, "ET 1 500"},
        TextCase{"StartTimerPeriodZero", "", [](H& h) { h.startTimer(1, 0); }, "ET 1"},
        TextCase{"StartTimerNegativePeriod", "", [](H& h) { h.startTimer(2, -5); }, "ET 2 -5"},
        TextCase{"StopTimer", "", [](H& h) { h.stopTimer(1); }, "ET 1"},
        // An apostrophe would end a quoted field early: it goes as a grave accent, in every
        // quoted field of every command. A grave accent stays as it is.
        TextCase{"ApostrophesInPanelFields", "o'dir",
                 [](H& h) { h.showPanel("it's", "f'1.zarn_ui", "'"); },
                 "PS 'it`s' 'o`dir/f`1.zarn_ui' '`'"},
        TextCase{"ApostrophesInPrepare", "", [](H& h) { h.preparePanel("1", "a'b", "c'"); },
                 "PI '1' 'a`b' 'c`'"},
        TextCase{"ApostropheInRemove", "", [](H& h) { h.removePanel("'3'"); }, "PR '`3`'"},
        TextCase{"ApostrophesInSetProperty", "",
                 [](H& h) { h.setControl("a'b", "c'd", "1'", "x'y"); }, "TP 'a`b=c`d' '1`' 'x`y'"},
        TextCase{"ApostropheInSetText", "", [](H& h) { h.setControl("it's", "1", "c"); },
                 "TP 'it`s' '1' 'c'"},
        TextCase{"ApostrophesInARow", "",
                 [](H& h) {
                     // The property, the panel and the control's first part are given when the row
                     // is made, the value at the call. Both ways must change the apostrophe.
                     H::control_row row("a'", "'2", "O'");
                     h.setControl(row, 1, "it's");
                 },
                 "TP 'a`=it`s' '`2' 'O`1'"},
        TextCase{"ApostrophesInListEntry", "",
                 [](H& h) {
                     // Even the separator is changed, so all five texts of a list entry are
                     // covered by this one command.
                     H::numbered_list list("a'", 3, "'", "'1", "c'c");
                     h.setControl(list, 5, "O'Brien");
                 },
                 "TP 'a`=005`O`Brien' '`1' 'c`c'"},
        TextCase{"ApostrophesInTextGet", "",
                 [](H& h) {
                     zarn_string out;
                     h.textGet("v'", "'1", "c'c", out);
                 },
                 "TG '`1' 'c`c' 'v`'"},
        TextCase{"ApostropheInEnable", "", [](H& h) { h.enableControl("1", "it's"); },
                 "CE '1' 'it`s'"},
        TextCase{"ApostropheInDisable", "", [](H& h) { h.disableControl("it's", "c"); },
                 "CD 'it`s' 'c'"},
        TextCase{"ApostropheInFindDevice", "",
                 [](H& h) { h.findDevice("O'Brien's Router", nullptr, nullptr); },
                 "SD 'O`Brien`s Router'"},
        TextCase{"ApostropheInListControls", "", [](H& h) { h.listControls("1", "a'"); },
                 "XI '1' 'a`'"},
        TextCase{"ApostrophesInWrite", "", [](H& h) { h.writeSlot(12, "don't ''", 301, true); },
                 "IW 12 'don`t ``' 301 1"},
        TextCase{"GraveAccentUnchanged", "", [](H& h) { h.writeSlot(1, "a`b", 2, false); },
                 "IW 1 'a`b' 2 0"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Fields of every length past two words and past the command's own buffer, with an apostrophe
// at every place or none: each field arrives whole, each apostrophe as a grave accent.
TEST(QuotedFields, EveryLengthAndEveryApostrophePlace) {
    // Each length from 0 to 40, then a few long ones on and around 256 and 512 and one well past
    // them, so that a slip at a boundary shows at its exact length.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {255u, 256u, 511u, 512u, 513u, 1000u}) {
        lengths.push_back(n);
    }
    for (const std::size_t n : lengths) {
        // -1 stands for a field with no apostrophe, which is why the places are signed. Length 0
        // has this place alone.
        std::vector<std::ptrdiff_t> places{-1};
        // Short fields try every place. Long ones go in steps of a third to save time: length 1000
        // gives 0, 333, 666 and 999.
        for (std::size_t at = 0; at < n; at += n <= 40 ? 1 : n / 3) {
            places.push_back(static_cast<std::ptrdiff_t>(at));
        }
        // The last character is where a copy in larger steps has its tail. The guard matters,
        // since n - 1 would wrap round for length 0. For some lengths this place is already in the
        // list, and the round merely runs twice.
        if (n > 0) {
            places.push_back(static_cast<std::ptrdiff_t>(n - 1));
        }
        for (const std::ptrdiff_t at : places) {
            SCOPED_TRACE("length " + std::to_string(n) + ", apostrophe at " + std::to_string(at));
            std::string field;
            // The letters run through the alphabet, so a character lost, doubled or shifted
            // changes the text, which a field of one repeated letter could hide.
            for (std::size_t i = 0; i < n; ++i) {
                field += static_cast<char>('a' + i % 26);
            }
            // Copied before the apostrophe is put in, so the two texts differ at that one place
            // and nowhere else.
            std::string sent = field;
            if (at >= 0) {
                field[static_cast<std::size_t>(at)] = '\'';
                sent[static_cast<std::size_t>(at)] = '`';
            }
            // A new host each round, so its list holds the five commands of this round alone.
            TestHost host;
            // The field is the panel's directory too, which makes the show command carry it twice.
            RecordingPanel panel(&host, field.c_str());
            panel.setControl(field.c_str(), field.c_str(), "1", field.c_str());
            panel.showPanel("2", field.c_str(), "");
            panel.writeSlot(12, field.c_str(), 301, true);
            zarn_script_helper::numbered_list list(field.c_str(), 3, field.c_str(), "1",
                                                   field.c_str());
            panel.setControl(list, 5, field.c_str());
            zarn_script_helper::control_row row(field.c_str(), field.c_str(), field.c_str());
            panel.setControl(row, 7, field.c_str());
            // An empty directory adds no slash, so for length 0 the file name stands alone.
            const std::string directory = n > 0 ? sent + "/" : "";
            EXPECT_THAT(
                host.commands(),
                ElementsAre("TP '" + sent + "=" + sent + "' '1' '" + sent + "'",
                            "PS '2' '" + directory + sent + "'", "IW 12 '" + sent + "' 301 1",
                            "TP '" + sent + "=005" + sent + sent + "' '1' '" + sent + "'",
                            "TP '" + sent + "=" + sent + "' '" + sent + "' '" + sent + "7'"));
        }
    }
}

// A list's command text is written again for each entry: nothing of a longer entry before it
// stays, whether an entry fits the list's own text or not.
TEST(NumberedList, EachEntryWholeAfterLongerAndShorterOnes) {
    // Too long for the list's own text, so this entry must take the other way out and still arrive
    // whole.
    const std::string longName(600, 'n');
    TestHost host;
    RecordingPanel panel(&host, "");
    zarn_script_helper::numbered_list list("add", 3, " - ", "4", "MtxDest");
    // The order of the four entries is the test: a long one, a short one that could keep its tail,
    // one that does not fit, and an empty one that could keep any of them.
    panel.setControl(list, 128, "MON 128 WITH A LONGER NAME");
    panel.setControl(list, 1, "M");
    panel.setControl(list, 2, longName.c_str());
    panel.setControl(list, 3, "");
    EXPECT_THAT(host.commands(),
                ElementsAre("TP 'add=128 - MON 128 WITH A LONGER NAME' '4' 'MtxDest'",
                            "TP 'add=001 - M' '4' 'MtxDest'",
                            "TP 'add=002 - " + longName + "' '4' 'MtxDest'",
                            "TP 'add=003 - ' '4' 'MtxDest'"));
}

// Two lists that hold the same entries: each entry goes to the first, then the second, whole in
// both whether it fits the lists' own text or not.
TEST(NumberedList, TwoListsTakeEachEntryInTurn) {
    const std::string longName(600, 'n');
    TestHost host;
    RecordingPanel panel(&host, "");
    // The sixth argument names a second control on the same panel. Its apostrophe has to be
    // changed just as in the first control's name.
    zarn_script_helper::numbered_list lists("add", 3, " - ", "6", "VidSrc", "Tally's");
    panel.setControl(lists, 1, "CAM 1");
    // Both the number and the name go past their usual size here: 1000 is wider than 3, and the
    // name does not fit.
    panel.setControl(lists, 1000, longName.c_str());
    panel.setControl(lists, 2, "");
    // Three calls give six commands, in pairs. An entry that went to the first control three times
    // and then to the second would hold the same texts in the wrong order.
    EXPECT_THAT(host.commands(),
                ElementsAre("TP 'add=001 - CAM 1' '6' 'VidSrc'",
                            "TP 'add=001 - CAM 1' '6' 'Tally`s'",
                            "TP 'add=1000 - " + longName + "' '6' 'VidSrc'",
                            "TP 'add=1000 - " + longName + "' '6' 'Tally`s'",
                            "TP 'add=002 - ' '6' 'VidSrc'", "TP 'add=002 - ' '6' 'Tally`s'"));
}

// ---- replies ----

class RepliesTest : public testing::Test {
protected:
    // Declared before the panel, which takes its address. Members are destroyed in reverse order,
    // so the panel goes while its host still exists.
    TestHost host;
    RecordingPanel panel{&host, ""};
};

// These three return whether a reply came, whatever it says. Without an answer set the host gives
// none, and the result is false.
TEST_F(RepliesTest, PanelCommandsReportWhetherTheHostReplied) {
    EXPECT_FALSE(panel.showPanel("1", "a", ""));
    EXPECT_FALSE(panel.preparePanel("1", "a", ""));
    EXPECT_FALSE(panel.removePanel("1"));
    // The prefix covers PS, PI and PR at once.
    host.answerPrefix("P", "ok");
    EXPECT_TRUE(panel.showPanel("1", "a", ""));
    EXPECT_TRUE(panel.preparePanel("1", "a", ""));
    EXPECT_TRUE(panel.removePanel("1"));
    // Three replies came and none was handed back: for these commands the reply is only looked at
    // for being there.
    EXPECT_EQ(host.handBackCount(), 0);
}

TEST_F(RepliesTest, RepliesOfPlainCommandsAreIgnoredAndKept) {
    // The empty prefix fits every command, so each of the ten calls below gets a reply it has no
    // use for.
    host.answerPrefix("", "reply");
    panel.setControl("text", "1", "1", "c");
    panel.setControl("clear", "1", "c");
    panel.enableControl("1", "c");
    panel.disableControl("1", "c");
    panel.registerSlots(1, 2, 3, true);
    panel.unregisterDevice(1);
    panel.pollSlots(1, 2, 3);
    panel.writeSlot(1, "v", 2, true);
    panel.startTimer(1, 500);
    panel.stopTimer(1);
    // One command for each call, which shows that the zero on the next line is not due to commands
    // never sent.
    EXPECT_EQ(host.commands().size(), 10u);
    EXPECT_EQ(host.handBackCount(), 0);
}

struct DeviceCase {
    const char* name;
    // May hold no reply at all, which differs from an empty reply: the empty one counts as found,
    // with both numbers 0.
    panel_test::Reply reply;
    bool found;
    int device;
    int offset;
};

class FindDeviceTest : public testing::TestWithParam<DeviceCase> {};

TEST_P(FindDeviceTest, ReadsTheFirstTwoTokensAndHandsTheReplyBack) {
    const DeviceCase& c = GetParam();
    TestHost host;
    RecordingPanel panel(&host, "");
    // The answer is tied to the exact text, so a command sent in another form would find no reply.
    host.answer("SD 'Router'", c.reply);
    // A value no case expects. It shows that both outputs are written even when no reply comes,
    // where they must be 0.
    int device = -99;
    int offset = -99;
    EXPECT_EQ(panel.findDevice("Router", &device, &offset), c.found);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(offset, c.offset);
    // Tests whether there is a reply, not whether it has text, so an empty reply must be handed
    // back too.
    EXPECT_EQ(host.handBackCount(), c.reply ? 1 : 0);
}

// An apostrophe ends a token just as a blank does: in "'12' 3" the first token is empty and gives
// 0, and the second is 12. A number is read up to the first character that does not belong to it,
// so 3x4 gives 3. Numbers too large or too small are held at the int limits instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Replies, FindDeviceTest,
    testing::Values(
        DeviceCase{"DeviceAndOffset", "12 3", true, 12, 3},
        DeviceCase{"DeviceAlone", "12", true, 12, 0},
        DeviceCase{"LeadingApostropheGivesEmptyFirstToken", "'12' 3", true, 0, 12},
        DeviceCase{"EmptyReply", "", true, 0, 0}, DeviceCase{"Signs", "-7 +4", true, -7, 4},
        DeviceCase{"DigitsUpToTheFirstOtherCharacter", "12abc 3x4", true, 12, 3},
        DeviceCase{"LeadingWhiteSpaceOtherThanBlank", "\t5 6", true, 5, 6},
        DeviceCase{"NoDigits", "abc -", true, 0, 0},
        DeviceCase{"HeldAtTheIntRange", "99999999999 -99999999999", true, INT_MAX, INT_MIN},
        DeviceCase{"IntLimitsExactly", "2147483647 -2147483648", true, INT_MAX, INT_MIN},
        DeviceCase{"NoReply", std::nullopt, false, 0, 0}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST_F(RepliesTest, FindDeviceAcceptsNullOutputs) {
    host.answerPrefix("SD", "12 3");
    int device = -1;
    EXPECT_TRUE(panel.findDevice("a", &device, nullptr));
    EXPECT_EQ(device, 12);
    int offset = -1;
    // Leaving out the device must not move the offset forward: it is still the second token, 3.
    EXPECT_TRUE(panel.findDevice("a", nullptr, &offset));
    EXPECT_EQ(offset, 3);
    EXPECT_TRUE(panel.findDevice("a", nullptr, nullptr));
    // Each of the three replies was handed back, also the last, from which nothing was stored.
    EXPECT_EQ(host.handBackCount(), 3);
}

TEST_F(RepliesTest, ListControlsSplitsTheReplyAtCommas) {
    // Set for panel 1 alone, so the later question about panel 2 gets no reply.
    host.answer("XI '1' 'alm_'", "alm_1,alm_2");
    EXPECT_THAT(entries(panel.listControls("1", "alm_")), ElementsAre("alm_1", "alm_2"));
    EXPECT_EQ(host.handBackCount(), 1);
    EXPECT_THAT(entries(panel.listControls("2", "alm_")), IsEmpty()); // no reply
    // Still 1: when no reply came, this operation has nothing to hand back.
    EXPECT_EQ(host.handBackCount(), 1);
}

TEST_F(RepliesTest, LookupNameCopiesTheReplyAndAlwaysHandsItBack) {
    host.answer("RN 7 1 5", "CAM 5");
    // Filled beforehand, so that a copied reply can be told from a string left alone.
    zarn_string name("old");
    EXPECT_STREQ(panel.lookupName(7, 1, 5, name).c_str(), "CAM 5");
    EXPECT_STREQ(name.c_str(), "CAM 5");
    EXPECT_STREQ(panel.lookupName(7, 1, 6, name).c_str(), "CAM 5"); // null reply: unchanged
    // Two calls, two hand-backs: unlike findDevice and listControls, this look-up hands back even
    // the null reply.
    EXPECT_EQ(host.handBackCount(), 2);
}

// A database's text is written again from the index on for each look-up: nothing of a longer
// index before it stays.
TEST_F(RepliesTest, LookupNameInADatabaseTakesEachIndexWhole) {
    host.answer("RN 7 1 5", "CAM 5");
    zarn_script_helper::name_database names(7, 1);
    zarn_string name("old");
    // No answer is set for this index, so the name keeps its old text. The longer index goes first
    // on purpose: were only the changed characters written, -1000 followed by 5 would send 51000.
    EXPECT_STREQ(panel.lookupName(names, -1000, name).c_str(), "old");
    EXPECT_STREQ(panel.lookupName(names, 5, name).c_str(), "CAM 5");
    EXPECT_THAT(host.commands(), ElementsAre("RN 7 1 -1000", "RN 7 1 5"));
    EXPECT_EQ(host.handBackCount(), 2);
}

struct TextGetCase {
    const char* name;
    std::string property;
    panel_test::Reply reply;
    std::string out;
    // The whole debug text expected, not a part of it; empty means that nothing may be written.
    std::string diagnostic;
};

class TextGetTest : public testing::TestWithParam<TextGetCase> {};

TEST_P(TextGetTest, ReadsTheNamedProperty) {
    const TextGetCase& c = GetParam();
    TestHost host;
    RecordingPanel panel(&host, "");
    // Fits the command whatever property it asks for, so a case can give a reply that names
    // another one.
    host.answerPrefix("TG", c.reply);
    DebugCapture debug;
    // Filled beforehand, so the cases that expect an empty result prove that the old text was
    // cleared.
    zarn_string out("stale");
    // The call returns the text as well as storing it, and the next line checks that both agree.
    EXPECT_STREQ(panel.textGet(c.property.c_str(), "1", "alm_1", out).c_str(), c.out.c_str());
    EXPECT_STREQ(out.c_str(), c.out.c_str());
    EXPECT_EQ(debug.text(), c.diagnostic);
    EXPECT_EQ(host.handBackCount(), c.reply ? 1 : 0);
}

// The reply is split at its first equals sign, so text=a=b gives a=b. Asking for all returns the
// reply as it is, with no check of a name. Otherwise the name must match, letter case included; if
// it doesn't, the result is empty and a message is written. A reply without an equals sign is
// taken whole as the name, here "3".
INSTANTIATE_TEST_SUITE_P(
    Replies, TextGetTest,
    testing::Values(
        TextGetCase{"NamedProperty", "value", "value=3", "3", ""},
        TextGetCase{"EmptyValue", "value", "value=", "", ""},
        TextGetCase{"EqualsInsideValue", "text", "text=a=b", "a=b", ""},
        TextGetCase{"All", "all", "value=3,text=x", "value=3,text=x", ""},
        TextGetCase{"NoReply", "value", std::nullopt, "", ""},
        TextGetCase{"OtherProperty", "value", "text=3", "",
                    "textGet: value returned \"text\" was not the value requested \"value\" "
                    "(value returned was \"text=3\" from control \"alm_1\", on panel \"1\")"},
        TextGetCase{"CaseMatters", "value", "Value=3", "",
                    "textGet: value returned \"Value\" was not the value requested \"value\" "
                    "(value returned was \"Value=3\" from control \"alm_1\", on panel \"1\")"},
        TextGetCase{"NoEquals", "value", "3", "",
                    "textGet: value returned \"3\" was not the value requested \"value\" "
                    "(value returned was \"3\" from control \"alm_1\", on panel \"1\")"}),
    [](const testing::TestParamInfo<TextGetCase>& info) { return std::string(info.param.name); });

TEST_F(RepliesTest, LongWriteWarnsOnceAndSendsTheWholeValue) {
    DebugCapture debug;
    // The longest value without a warning. The value alone is measured, since the full command is
    // longer than 256 already.
    const std::string limit(256, 'a');
    panel.writeSlot(3, limit.c_str(), 4, false);
    EXPECT_THAT(debug.writes(), IsEmpty());
    const std::string tooLong(257, 'b');
    panel.writeSlot(3, tooLong.c_str(), 4, true);
    EXPECT_THAT(debug.writes(), ElementsAre("The IW string is too long (max 256 chars)\n"));
    // The warning neither cuts the value nor holds the command back: all 257 characters are sent.
    EXPECT_THAT(host.commands(),
                ElementsAre("IW 3 '" + limit + "' 4 0", "IW 3 '" + tooLong + "' 4 1"));
}

// Called on the class itself, so it needs neither a panel nor a host.
TEST(DebugMessage, FillsTheMarkersInOrderAndWritesOnce) {
    DebugCapture debug;
    zarn_script_helper::debugMessage("%1-%2-%3-%4-%5-%6-%7-%8-%9", "a", "b", "c", "d", "e", "f",
                                     "g", "h", "i");
    // The digit picks the argument, not the marker's place in the text, so %2 before %1 gives "two
    // one". Arguments without a marker are ignored.
    zarn_script_helper::debugMessage("<%2 %1>", "one", "two", "", "", "", "", "", "", "");
    zarn_script_helper::debugMessage("no markers", "x", "y", "", "", "", "", "", "", "");
    // One write for each call, with no newline added.
    EXPECT_THAT(debug.writes(), ElementsAre("a-b-c-d-e-f-g-h-i", "<two one>", "no markers"));
}

// ---- no host ----

struct NoHostCase {
    const char* name;
    // Makes the calls and holds the case's own expectations; the test around it checks only that
    // no debug text gets out.
    std::function<void(zarn_script_helper&)> check;
};

class NoHostTest : public testing::TestWithParam<NoHostCase> {};

TEST_P(NoHostTest, SendsNothingAndGivesTheNoHostResult) {
    // The directory is set, so building a file name without a host is tried as well.
    RecordingPanel panel(nullptr, "panels");
    DebugCapture debug;
    GetParam().check(panel);
    EXPECT_THAT(debug.writes(), IsEmpty()); // a warning expected is caught inside the case
}

// Without a host, show, prepare and remove return true, whereas a host that gives no reply makes
// them return false. Callers can tell from false that a host was there and did not answer.
INSTANTIATE_TEST_SUITE_P(
    Operations, NoHostTest,
    testing::Values(
        NoHostCase{"Show", [](H& h) { EXPECT_TRUE(h.showPanel("1", "a", "b")); }},
        NoHostCase{"Prepare", [](H& h) { EXPECT_TRUE(h.preparePanel("1", "a", "b")); }},
        NoHostCase{"Remove", [](H& h) { EXPECT_TRUE(h.removePanel("1")); }},
        NoHostCase{"TextGetEmptiesOutput",
                   [](H& h) {
                       // Without a host the output is cleared, not left as it was.
                       zarn_string out("stale");
                       EXPECT_STREQ(h.textGet("value", "1", "c", out).c_str(), "");
                   }},
        NoHostCase{"FindDeviceZeroesOutputs",
                   [](H& h) {
                       // Both start at other values than 0, so the zeroes must come from the call.
                       int device = 5;
                       int offset = 6;
                       EXPECT_FALSE(h.findDevice("a", &device, &offset));
                       EXPECT_EQ(device, 0);
                       EXPECT_EQ(offset, 0);
                   }},
        NoHostCase{"ListControlsEmpty",
                   [](H& h) { EXPECT_THAT(entries(h.listControls("1", "alm_")), IsEmpty()); }},
        NoHostCase{"LookupNameLeavesOutput",
                   [](H& h) {
                       // The opposite of textGet: a look-up without a host leaves the output
                       // alone, with the three numbers as with a database.
                       zarn_string out("kept");
                       EXPECT_STREQ(h.lookupName(1, 0, 1, out).c_str(), "kept");
                       H::name_database names(1, 0);
                       EXPECT_STREQ(h.lookupName(names, 1, out).c_str(), "kept");
                   }},
        NoHostCase{"WriteStillWarns",
                   [](H& h) {
                       // An inner capture takes the expected warning, so the outer one in the test
                       // stays empty as it must. The length check thus comes before the question
                       // whether there is a host.
                       DebugCapture debug;
                       h.writeSlot(1, std::string(300, 'x').c_str(), 2, true);
                       EXPECT_THAT(debug.writes(),
                                   ElementsAre("The IW string is too long (max 256 chars)\n"));
                   }},
        NoHostCase{"CommandsWithoutResult",
                   [](H& h) {
                       // These calls return nothing to check. The case holds if they all come back
                       // and write no debug text, and the list and the row must also be buildable
                       // without a host.
                       h.setControl("p", "v", "1", "c");
                       h.setControl("t", "1", "c");
                       H::numbered_list list("add", 3, " - ", "1", "c");
                       h.setControl(list, 1, "n");
                       H::control_row row("text", "1", "c_");
                       h.setControl(row, 1, "n");
                       h.enableControl("1", "c");
                       h.disableControl("1", "c");
                       h.registerSlots(1, 2, 3, true);
                       h.unregisterDevice(1);
                       h.pollSlots(1, 2, 3);
                       h.writeSlot(1, "v", 2, false);
                       h.startTimer(1, 500);
                       h.stopTimer(1);
                       h.actionAlarmControls("ack");
                   }}),
    [](const testing::TestParamInfo<NoHostCase>& info) { return std::string(info.param.name); });

} // namespace

// The three UMD identity panels: destination choice, keypad, Set and AllZero.
#include <climits>

#include "vantrel_fixture.h"

namespace {

// Describes one panel. `panel` and `id` are the same number as text and as int, valid destinations
// run from 1 to `count`, and a destination's slot is slotBase plus its number, so 12 on panel 3 is
// slot 312.
struct UmdRow {
    const char* panel;
    int id;
    int count;
    int slotBase;
};
const UmdRow studio{"3", 3, 128, 300};
const UmdRow video{"4", 4, 128, 500};
// The base is 630, not 600, so the 64 destinations take slots 631 to 694.
const UmdRow audio{"5", 5, 64, 630};

// `keys` and `shown` run in parallel: shown[i] is the display after keys[i], so both need the same
// length.
struct KeypadCase {
    const char* name;
    UmdRow row;
    std::vector<const char*> keys;
    std::vector<const char*> shown; // "Value" after each key; "text=0" marks a Clear
};

class Keypad : public VantrelTest, public ::testing::WithParamInterface<KeypadCase> {};

// All keys go to one panel, so each step builds on the entry left by the one before. Every key
// must send exactly one command, even when the entry does not change.
TEST_P(Keypad, BuildsTheEntryUpToTheLimit) {
    const KeypadCase& c = GetParam();
    startQuiet();
    for (size_t i = 0; i < c.keys.size(); ++i) {
        SCOPED_TRACE(c.keys[i]);
        const std::string shown = c.shown[i];
        // The marker is handled apart because text() would wrap it a second time and give
        // 'text=text=0'.
        const std::string expected = shown == "text=0"
                                         ? "TP 'text=0' '" + std::string(c.row.panel) + "' 'Value'"
                                         : text(shown, c.row.id, "Value");
        EXPECT_EQ(press(c.row.panel, c.keys[i]), Commands{expected});
    }
}

// A digit multiplies the entry by ten and adds itself, and a result above the limit becomes the
// limit. On panels 3 and 4 the keys 1, 2, 9 give 129, held at 128. On panel 5 the limit is 256,
// although it has only 64 destinations: 129 stays, and a further 5 gives 1295, held at 256. A run
// of digits too large for int must also end at the limit, not wrap round.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, Keypad,
    ::testing::Values(
        KeypadCase{"StudioLimit", studio, {"Pad_1", "Pad_2", "Pad_9"}, {"1", "12", "128"}},
        KeypadCase{
            "VideoLimit", video, {"Pad_1", "Pad_2", "Pad_9", "Pad_0"}, {"1", "12", "128", "128"}},
        KeypadCase{
            "AudioLimit", audio, {"Pad_1", "Pad_2", "Pad_9", "Pad_5"}, {"1", "12", "129", "256"}},
        KeypadCase{"AudioExactLimit", audio, {"Pad_2", "Pad_5", "Pad_6"}, {"2", "25", "256"}},
        KeypadCase{"StudioExactLimit", studio, {"Pad_1", "Pad_2", "Pad_8"}, {"1", "12", "128"}},
        KeypadCase{"LeadingZeros", studio, {"Pad_0", "Pad_0", "Pad_7"}, {"0", "0", "7"}},
        KeypadCase{"ClearStartsOver", video, {"Pad_4", "Clear", "Pad_2"}, {"4", "text=0", "2"}},
        KeypadCase{"HugeDigitHeldAtLimit", audio, {"Pad_99999999999", "Pad_9"}, {"256", "256"}},
        // The digit is the run of digits in the id; a minus before it is no sign.
        KeypadCase{"MinusBeforeDigitIsNoSign", studio, {"Pad_-1", "Pad_-2"}, {"1", "12"}},
        KeypadCase{"HugeMinusDigitHeldAtLimit", studio, {"Pad_-99999999999"}, {"128"}}),
    [](const ::testing::TestParamInfo<KeypadCase>& info) { return info.param.name; });

// An empty `expected` means that the choice is ignored and sends nothing at all, not even a
// cleared text.
struct ChoiceCase {
    const char* name;
    UmdRow row;
    const char* value;
    Commands expected;
};

class DestinationChoice : public VantrelTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DestinationChoice, ShowsNumberNameAndCachedIdentity) {
    const ChoiceCase& c = GetParam();
    startQuiet();
    EXPECT_EQ(press(c.row.panel, "MtxDest", c.value), c.expected);
}

// The order is part of the check: number, name, identity. The cache reader in the slot tests
// relies on the identity coming last.
Commands shows(int panel, const std::string& number, const std::string& name,
               const std::string& identity) {
    return {text(number, panel, "DestID"), text(name, panel, "DestName"),
            text(identity, panel, "UMD_ID")};
}

// The number is shown without its leading zeros, and the name is whatever follows the first six
// characters. "012 - VTR 12" gives 12 and "VTR 12", while "012 -" is too short and gives an empty
// name. "-5 - X" is exactly six characters long, so its name is empty too, and the minus is
// skipped. Numbers outside 1 to `count`, absent numbers and numbers too large for int send
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, DestinationChoice,
    ::testing::Values(
        ChoiceCase{"Studio12", studio, "012 - VTR 12", shows(3, "12", "VTR 12", "0")},
        ChoiceCase{"VideoFirst", video, "001 - A", shows(4, "1", "A", "0")},
        ChoiceCase{"AudioLast", audio, "064 - MIX L", shows(5, "64", "MIX L", "0")},
        ChoiceCase{"EmptyName", studio, "007 - ", shows(3, "7", "", "0")},
        ChoiceCase{"ShortTextEmptyName", studio, "12", shows(3, "12", "", "0")},
        ChoiceCase{"FiveCharactersEmptyName", video, "012 -", shows(4, "12", "", "0")},
        ChoiceCase{"StudioZeroIgnored", studio, "000 - X", {}},
        ChoiceCase{"StudioAboveIgnored", studio, "129 - X", {}},
        ChoiceCase{"AudioAboveIgnored", audio, "065 - X", {}},
        ChoiceCase{"NoNumberIgnored", video, "none", {}}, ChoiceCase{"EmptyIgnored", video, "", {}},
        ChoiceCase{"MinusBeforeNumberIsNoSign", audio, "-5 - X", shows(5, "5", "", "0")},
        ChoiceCase{"HugeIgnored", studio, "99999999999 - X", {}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// A report that arrives before any choice is kept and appears once its destination is chosen.
// Panel 4 still shows 0 for its own destination 12, because that one belongs to slot 512.
TEST_F(VantrelTest, ChoiceShowsTheCachedIdentity) {
    startQuiet();
    report(tallyDevice, 312, "42");
    sent();
    EXPECT_EQ(press("3", "MtxDest", "012 - VTR 12"), shows(3, "12", "VTR 12", "42"));
    EXPECT_EQ(press("4", "MtxDest", "012 - VTR 12"), shows(4, "12", "VTR 12", "0"));
}

// `before` builds up the state of the panels, and then Set is pressed on `panel`. An empty
// `expected` means that Set must do nothing.
struct SetCase {
    const char* name;
    std::vector<Press> before;
    const char* panel;
    Commands expected;
};

class SetPress : public VantrelTest, public ::testing::WithParamInterface<SetCase> {};

// Set needs a valid choice on its own panel. It then writes the keypad entry to that slot and
// resets the shown entry, in this order.
TEST_P(SetPress, WritesTheChosenSlot) {
    startQuiet();
    for (const Press& p : GetParam().before)
        press(p.panel, p.control, p.value);
    sent();
    EXPECT_EQ(press(GetParam().panel, "Set"), GetParam().expected);
}

// The slots follow from base plus destination: 500 + 7 = 507, 300 + 128 = 428, 630 + 10 = 640. Set
// uses up the entry, so a second Set writes 0 to the same destination. Without a keypad entry the
// value is 0 as well. A rejected choice leaves the earlier one in force: after 10 and then 65 on
// panel 5, Set still writes to slot 640. Three nines on that panel end at 256, the limit of the
// entry.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, SetPress,
    ::testing::Values(
        SetCase{"Video7",
                {{"4", "MtxDest", "007 - VT 7"}, {"4", "Pad_4"}, {"4", "Pad_2"}},
                "4",
                {write(tallyDevice, "42", 507, true), "TP 'text=0' '4' 'Value'"}},
        SetCase{"StudioFirst",
                {{"3", "MtxDest", "001 - A"}, {"3", "Pad_9"}},
                "3",
                {write(tallyDevice, "9", 301, true), "TP 'text=0' '3' 'Value'"}},
        SetCase{"AudioLastAtLimit",
                {{"5", "MtxDest", "064 - B"}, {"5", "Pad_9"}, {"5", "Pad_9"}, {"5", "Pad_9"}},
                "5",
                {write(tallyDevice, "256", 694, true), "TP 'text=0' '5' 'Value'"}},
        SetCase{"WithoutEntryWritesZero",
                {{"3", "MtxDest", "128 - Z"}},
                "3",
                {write(tallyDevice, "0", 428, true), "TP 'text=0' '3' 'Value'"}},
        SetCase{"SecondSetWritesZero",
                {{"4", "MtxDest", "007 - VT 7"}, {"4", "Pad_4"}, {"4", "Set"}},
                "4",
                {write(tallyDevice, "0", 507, true), "TP 'text=0' '4' 'Value'"}},
        SetCase{"BeforeAnyChoiceIgnored", {{"3", "Pad_4"}}, "3", {}},
        // Each panel keeps its own destination and entry.
        SetCase{"OtherPanelsChoiceDoesNotCount", {{"3", "MtxDest", "005 - X"}}, "5", {}},
        SetCase{"OutOfRangeChoiceKeepsTheLastOne",
                {{"5", "MtxDest", "010 - X"}, {"5", "MtxDest", "065 - X"}, {"5", "Pad_3"}},
                "5",
                {write(tallyDevice, "3", 640, true), "TP 'text=0' '5' 'Value'"}},
        SetCase{"OutOfRangeFirstChoiceIgnored", {{"4", "MtxDest", "200 - X"}}, "4", {}}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.name; });

class AllZero : public VantrelTest, public ::testing::WithParamInterface<UmdRow> {};

// No destination is chosen here, so AllZero must work without one. The comparison covers the whole
// answer: one write for each slot and no display command.
TEST_P(AllZero, WritesZeroToEverySlotOfThePanelInOrder) {
    const UmdRow& row = GetParam();
    startQuiet();
    // Leaves 5 in the keypad entry, so that the last check can tell a kept entry (5 * 10 + 1 = 51)
    // from a cleared one (1).
    press(row.panel, "Pad_5");
    sent();
    Commands expected;
    // The flag is false, so these writes end in " 0", whereas those of Set end in " 1".
    for (int d = 1; d <= row.count; ++d)
        expected.push_back(write(tallyDevice, "0", row.slotBase + d, false));
    EXPECT_EQ(press(row.panel, "AllZero"), expected);
    // The keypad entry stays.
    EXPECT_EQ(press(row.panel, "Pad_1"), Commands{text("51", row.id, "Value")});
}

INSTANTIATE_TEST_SUITE_P(Vantrel, AllZero, ::testing::Values(studio, video, audio),
                         [](const ::testing::TestParamInfo<UmdRow>& info) {
                             return std::string("Panel") + info.param.panel;
                         });

// "Pad" has no digits after it and must not count as a key. The other names are the panel's own
// text fields and a control without a function, which must send nothing when pressed.
TEST_F(VantrelTest, OtherUmdControlsAreIgnored) {
    startQuiet();
    for (const char* control : {"DestID", "Value", "UMD_ID", "Logo", "Pad"}) {
        SCOPED_TRACE(control);
        EXPECT_EQ(press("3", control), Commands{});
    }
}

} // namespace

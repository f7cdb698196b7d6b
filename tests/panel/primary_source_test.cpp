// The primary source tally panel: source and tally choice, Set and SetOneToOne.
#include "vantrel_fixture.h"

namespace {

// A press with its row text and the exact commands it must send; an empty list means that the
// press is ignored.
struct SourceStep {
    Press press;
    Commands expected;
};

// Steps share one running panel, so a later Set shows which source and tally the earlier presses
// left chosen.
struct SourceCase {
    const char* name;
    std::vector<SourceStep> steps;
};

class PrimarySource : public VantrelTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(PrimarySource, SendsPerPress) {
    startQuiet();
    // The tally of a source lives at address 700 plus its number, so this gives source 5 the tally
    // 11. The other sources used in the cases have none and show 0.
    report(tallyDevice, 705, "11"); // source 5 has a cached tally
    sent();
    int n = 0;
    for (const SourceStep& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message()
                     << "press " << ++n << ": " << step.press.control << " " << step.press.value);
        EXPECT_EQ(press(step.press.panel, step.press.control, step.press.value), step.expected);
    }
}

// Set writes the tally's number to the source's address: 9 to 700 + 5. Then the Tally list loses
// its highlight, although the choice itself is kept.
const Commands set5to9{write(tallyDevice, "9", 705, true), "TP 'selected=none' '6' 'Tally'"};

// A source press shows the source's number and its cached tally. A tally chosen before that isn't
// lost: the panel then shows 11, but Set still writes the chosen 9. With no cached and no chosen
// tally, Set writes 0, and without a source it does nothing. Sources and tallies run from 1 to
// 128; a press outside that range, or without a number, sends nothing and leaves the earlier
// choice in place, as the following Set shows.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, PrimarySource,
    ::testing::Values(
        SourceCase{"SourceThenTallyThenSet",
                   {{{"6", "VidSrc", "005 - CAM 5"},
                     {text("5", 6, "Source_ID"), text("11", 6, "Tally_ID")}},
                    {{"6", "Tally", "009 - CAM 9"}, {text("9", 6, "Tally_ID")}},
                    {{"6", "Set"}, set5to9},
                    // The choices stay: a second Set writes the same mapping.
                    {{"6", "Set"}, set5to9}}},
        SourceCase{"TallyFirstShowsTheSourcesCachedTally",
                   {{{"6", "Tally", "009 - CAM 9"}, {text("9", 6, "Tally_ID")}},
                    {{"6", "VidSrc", "005 - CAM 5"},
                     {text("5", 6, "Source_ID"), text("11", 6, "Tally_ID")}},
                    {{"6", "Set"}, set5to9}}},
        SourceCase{"SourceWithoutTallyWritesZero",
                   {{{"6", "VidSrc", "128 - LAST"},
                     {text("128", 6, "Source_ID"), text("0", 6, "Tally_ID")}},
                    {{"6", "Set"},
                     {write(tallyDevice, "0", 828, true), "TP 'selected=none' '6' 'Tally'"}}}},
        SourceCase{
            "SetBeforeAnySourceIgnored",
            {{{"6", "Tally", "009 - CAM 9"}, {text("9", 6, "Tally_ID")}}, {{"6", "Set"}, {}}}},
        SourceCase{"SourcesOutOfRangeIgnored",
                   {{{"6", "VidSrc", "000 - X"}, {}},
                    {{"6", "VidSrc", "129 - X"}, {}},
                    {{"6", "VidSrc", ""}, {}},
                    {{"6", "VidSrc", "99999999999"}, {}},
                    {{"6", "Set"}, {}},
                    {{"6", "VidSrc", "001 - FIRST"},
                     {text("1", 6, "Source_ID"), text("0", 6, "Tally_ID")}},
                    {{"6", "Set"},
                     {write(tallyDevice, "0", 701, true), "TP 'selected=none' '6' 'Tally'"}}}},
        // A minus before the number is no sign: "-3" names source 3, "-9" tally 9.
        SourceCase{
            "MinusBeforeNumberIsNoSign",
            {{{"6", "VidSrc", "-3 - X"}, {text("3", 6, "Source_ID"), text("0", 6, "Tally_ID")}},
             {{"6", "Tally", "-9 - Y"}, {text("9", 6, "Tally_ID")}},
             {{"6", "Set"},
              {write(tallyDevice, "9", 703, true), "TP 'selected=none' '6' 'Tally'"}}}},
        SourceCase{"TalliesOutOfRangeIgnored",
                   {{{"6", "VidSrc", "005 - CAM 5"},
                     {text("5", 6, "Source_ID"), text("11", 6, "Tally_ID")}},
                    {{"6", "Tally", "009 - CAM 9"}, {text("9", 6, "Tally_ID")}},
                    {{"6", "Tally", "000 - X"}, {}},
                    {{"6", "Tally", "129 - X"}, {}},
                    {{"6", "Tally", "none"}, {}},
                    {{"6", "Set"}, set5to9}}},
        SourceCase{"OtherControlsIgnored",
                   {{{"6", "Source_ID"}, {}}, {{"6", "Tally_ID"}, {}}, {{"6", "Logo"}, {}}}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// Needs no source or tally chosen beforehand, and unlike Set it doesn't touch the highlight of the
// Tally list.
TEST_F(VantrelTest, SetOneToOneMapsEverySourceToItsOwnTally) {
    startQuiet();
    Commands expected;
    // One write per source in rising order, from "1" at address 701 to "128" at 828. The last
    // argument is false here, where the writes of a single Set have true.
    for (int i = 1; i <= 128; ++i)
        expected.push_back(write(tallyDevice, std::to_string(i), 700 + i, false));
    EXPECT_EQ(press("6", "SetOneToOne"), expected);
}

} // namespace

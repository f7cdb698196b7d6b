// Routing of presses by panel id and the menu bar's page switching.
#include "vantrel_fixture.h"

namespace {

// Only the last press is checked. The earlier ones bring the menu into the needed state, since the
// lit button and the shown panel decide what a menu press sends first.
struct NavigationCase {
    const char* name;
    std::vector<Press> before; // presses made first, their commands not checked
    Press press;
    Commands expected;
};

// VantrelTest already brings the gtest base class, so only the parameter interface is added.
class Navigation : public VantrelTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(Navigation, SendsExactly) {
    startQuiet();
    // A Press names the panel, the control and a value; the value matters for lists, where it is
    // the text of the chosen row.
    for (const Press& p : GetParam().before)
        press(p.panel, p.control, p.value);
    sent();
    const Press& p = GetParam().press;
    // Compares the whole list, so an extra command or a changed order fails too.
    EXPECT_EQ(press(p.panel, p.control, p.value), GetParam().expected);
}

// Panel 1 is the menu bar, and at the start panel 2 is shown with MixerInput lit. A page switch
// unlights the shown panel's button, lights the pressed one, removes the shown panel with PR and
// shows the new one with PS. From PrimaryMap to MixerInput that is PR '6', then PS '2'. Pressing
// the lit button goes through the same four steps. A menu control without a page gets only the
// first step, and a press with an unknown or empty panel id sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, Navigation,
    ::testing::Values(
        NavigationCase{"StudioUmdFromMixer",
                       {},
                       {"1", "StAUMD"},
                       {sheet("KQSourceDeselected", 1, "MixerInput"),
                        sheet("KQSourceSelected", 1, "StAUMD"), "PR '2'",
                        "PS '3' 'StudioA_UMD.zarn_ui'"}},
        NavigationCase{"LitButtonShowsItsPanelAnew",
                       {},
                       {"1", "MixerInput"},
                       {sheet("KQSourceDeselected", 1, "MixerInput"),
                        sheet("KQSourceSelected", 1, "MixerInput"), "PR '2'",
                        "PS '2' 'Mixer_Inputs.zarn_ui'"}},
        NavigationCase{"VideoUmdFromStudioUmd",
                       {{"1", "StAUMD"}},
                       {"1", "CTAUMD"},
                       {sheet("KQSourceDeselected", 1, "StAUMD"),
                        sheet("KQSourceSelected", 1, "CTAUMD"), "PR '3'",
                        "PS '4' 'CTA_Video_UMD.zarn_ui'"}},
        NavigationCase{"AudioUmdFromVideoUmd",
                       {{"1", "CTAUMD"}},
                       {"1", "CTAAUMD"},
                       {sheet("KQSourceDeselected", 1, "CTAUMD"),
                        sheet("KQSourceSelected", 1, "CTAAUMD"), "PR '4'",
                        "PS '5' 'CTA_Audio_UMD.zarn_ui'"}},
        NavigationCase{"PrimaryMapFromAudioUmd",
                       {{"1", "CTAAUMD"}},
                       {"1", "PrimaryMap"},
                       {sheet("KQSourceDeselected", 1, "CTAAUMD"),
                        sheet("KQSourceSelected", 1, "PrimaryMap"), "PR '5'",
                        "PS '6' 'PrimarySource.zarn_ui'"}},
        NavigationCase{"MixerFromPrimaryMap",
                       {{"1", "PrimaryMap"}},
                       {"1", "MixerInput"},
                       {sheet("KQSourceDeselected", 1, "PrimaryMap"),
                        sheet("KQSourceSelected", 1, "MixerInput"), "PR '6'",
                        "PS '2' 'Mixer_Inputs.zarn_ui'"}},
        NavigationCase{"OtherMenuControlOnlyUnlights",
                       {{"1", "PrimaryMap"}},
                       {"1", "Logo"},
                       {sheet("KQSourceDeselected", 1, "PrimaryMap")}},
        // The working panel stays shown, so the next stray press unlights it again.
        NavigationCase{"PanelStaysAfterStrayPress",
                       {{"1", "PrimaryMap"}, {"1", "Logo"}},
                       {"1", "StAUMD"},
                       {sheet("KQSourceDeselected", 1, "PrimaryMap"),
                        sheet("KQSourceSelected", 1, "StAUMD"), "PR '6'",
                        "PS '3' 'StudioA_UMD.zarn_ui'"}},
        NavigationCase{"PanelSevenIgnored", {}, {"7", "MixerInput"}, {}},
        NavigationCase{"PanelZeroIgnored", {}, {"0", "Clear"}, {}},
        NavigationCase{"EmptyPanelIdIgnored", {}, {"", "StAUMD"}, {}},
        // Panels 3 to 5 share one handler, each addressing its own panel.
        NavigationCase{"StudioUmdRow", {}, {"3", "Clear"}, {"TP 'text=0' '3' 'Value'"}},
        NavigationCase{"VideoUmdRow", {}, {"4", "Clear"}, {"TP 'text=0' '4' 'Value'"}},
        NavigationCase{"AudioUmdRow", {}, {"5", "Clear"}, {"TP 'text=0' '5' 'Value'"}},
        NavigationCase{
            "MixerPanelRow", {}, {"2", "MixIn_3"}, {sheet("KQSourceSelected", 2, "MixIn_3")}},
        NavigationCase{"PrimarySourceRow",
                       {},
                       {"6", "VidSrc", "005 - SRC 5"},
                       {text("5", 6, "Source_ID"), text("0", 6, "Tally_ID")}}),
    [](const ::testing::TestParamInfo<NavigationCase>& info) { return info.param.name; });

// Presses are routed by panel id and not by what is on screen: panel 3 takes its choices here
// while panel 2 is still shown. They must then outlast panel 3 itself being brought up.
TEST_F(VantrelTest, PageSwitchKeepsTheChoicesOfAPanel) {
    startQuiet();
    // The number at the start of the row's text is the choice, so this is destination 12.
    press("3", "MtxDest", "012 - DST 12");
    press("3", "Pad_4");
    // Two page switches: the first removes panel 2 and shows panel 4, the second removes panel 4
    // and shows panel 3.
    press("1", "CTAUMD");
    press("1", "StAUMD");
    sent();
    // Both choices are in the write: the pad's 4 is the value, and destination 12 becomes address
    // 312. If showing the panel reset its state, this press would not send that write. The shown
    // value goes back to 0 afterwards.
    EXPECT_EQ(press("3", "Set"),
              (Commands{write(tallyDevice, "4", 312, true), "TP 'text=0' '3' 'Value'"}));
}

} // namespace

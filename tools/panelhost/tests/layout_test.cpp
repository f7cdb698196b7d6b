/*
 * Checks the reader of panel layouts, a line-based text in which each line starts with its kind.
 * parseLayout works on a text in memory and uses the name it is given for its messages, while
 * loadLayout reads a file. The tests cover what a good text turns into, how labels find their
 * controls, and the message for a bad one. The last test loads the real layouts, so it fails when
 * a layout and the reader drift apart.
 */
#include <gtest/gtest.h>

#include "layout.h"

using namespace panelhost;

TEST(Layout, ReadsControlsSectionsSheetsAndTexts) {
    std::string error;
    auto layout = parseLayout("# comment\n"
                              "title Studio A UMD\n"
                              "sheet KQSourceSelected lit\n"
                              "section Keypad\n"
                              "button Pad_1 1\n"
                              "button Clear \" Clear \"\n"
                              "\n"
                              "list MtxDest\n"
                              "text UMD_ID 0\n",
                              "StudioA_UMD.zarn_ui", error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->title, "Studio A UMD");
    // True stands for "lit", so a sheet's value is a state and not just a sign that it was
    // declared.
    EXPECT_TRUE(layout->sheets.at("KQSourceSelected"));
    ASSERT_EQ(layout->controls.size(), 4u);
    EXPECT_EQ(layout->controls[0].id, "Pad_1");
    EXPECT_EQ(layout->controls[0].text, "1");
    EXPECT_EQ(layout->controls[0].section, "Keypad");
    // Quotes keep the blanks at both ends; they are not part of the text themselves.
    EXPECT_EQ(layout->controls[1].text, " Clear ");
    EXPECT_EQ(layout->controls[2].kind, ControlKind::List);
    EXPECT_EQ(layout->controls[3].kind, ControlKind::Text);
    EXPECT_EQ(layout->controls[3].line, 9);
}

// A label may stand before or after its control, so labels can be settled only once all lines are
// read. For a family, what the star matches is put in place of the star in the text: Out_1 against
// "Out_*" leaves 1, giving "Output 1".
TEST(Layout, LabelsNameControlsAndFamiliesOfControls) {
    std::string error;
    auto layout = parseLayout("label Out_* Output *\n"
                              "button Out_1\n"
                              "button Out_12\n"
                              "button Out_\n"
                              "label Out_12 The twelfth\n"
                              "text Value 0\n"
                              "label Value Keypad entry\n",
                              "P.zarn_ui", error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->controls[0].label, "Output 1");
    // The family label matches too and comes first in the text, yet the exact id takes precedence.
    EXPECT_EQ(layout->controls[1].label, "The twelfth") << "its own label wins";
    EXPECT_EQ(layout->controls[2].label, "") << "a family needs something after its stem";
    EXPECT_EQ(layout->controls[3].label, "Keypad entry");
}

struct BadLayout {
    const char* name;
    const char* text;
    const char* message; // the whole message begins with this
};

class LayoutErrors : public testing::TestWithParam<BadLayout> {};

TEST_P(LayoutErrors, NameTheFileAndLine) {
    std::string error;
    EXPECT_FALSE(parseLayout(GetParam().text, "P.zarn_ui", error));
    // rfind from position 0 can match just at the start, so this is a prefix test; the cases may
    // leave out the end of a message.
    EXPECT_EQ(error.rfind(GetParam().message, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutErrors,
    testing::Values(
        BadLayout{"UnknownKind", "button A\nknob B\n", "P.zarn_ui:2: unknown line kind 'knob'"},
        BadLayout{"MissingId", "list\n", "P.zarn_ui:1: 'list' needs a control id"},
        BadLayout{"Duplicate", "button A\n\nbutton A\n",
                  "P.zarn_ui:3: control id 'A' is declared twice"},
        BadLayout{"BadId", "button A'B\n", "P.zarn_ui:1: 'A'B' is not a control id"},
        BadLayout{"Apostrophe", "button A it's\n", "P.zarn_ui:1: a text must not contain"},
        BadLayout{"OpenQuote", "text A \"x\n", "P.zarn_ui:1: a text that opens with"},
        BadLayout{"BadSheet", "sheet X bright\nbutton A\n", "P.zarn_ui:1: 'sheet' needs"},
        BadLayout{"NoControls", "# nothing\ntitle T\n", "P.zarn_ui: declares no controls"},
        BadLayout{"LabelWithoutText", "label A\nbutton A\n", "P.zarn_ui:1: 'label' needs"},
        BadLayout{"LabelOfNothing", "button A\nlabel B* Bee\n",
                  "P.zarn_ui:2: 'label B*' names no control"}),
    [](const auto& info) { return std::string(info.param.name); });

// The files are listed by hand, so a new layout has to be added here to be checked.
TEST(Layout, ShippedVantrelLayoutsAllLoad) {
    const char* files[] = {"Menu_Bar.zarn_ui",      "Mixer_Inputs.zarn_ui",
                           "StudioA_UMD.zarn_ui",   "CTA_Video_UMD.zarn_ui",
                           "CTA_Audio_UMD.zarn_ui", "PrimarySource.zarn_ui"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        std::string error;
        auto layout = loadLayout(std::filesystem::path(VANTREL_LAYOUT_DIR_FOR_TESTS) / f, error);
        // Ends the test at the first file that fails, since its title could not be read; the trace
        // names that file.
        ASSERT_TRUE(layout) << error;
        EXPECT_FALSE(layout->title.empty());
    }
}

// The start-up and tear-down streams, checked whole.
#include <algorithm>

#include "vantrel_fixture.h"

namespace {

// One start-up variant. An empty directory means bare file names, and an unresolved tally device
// means that number 0 appears in the commands that carry it.
struct StartupCase {
    const char* name;
    const char* directory;
    bool tallyResolved;
};

// Adds the slash only when there is a directory: "panels/studio_a" gives
// "panels/studio_a/Menu_Bar.zarn_ui", while "" gives "Menu_Bar.zarn_ui" with no slash in front.
std::string layout(const std::string& directory, const char* file) {
    return directory.empty() ? std::string(file) : directory + "/" + file;
}

// What the host must see, in order, from the names the default host answers with.
Commands expectedStartup(const StartupCase& c) {
    const std::string dir = c.directory;
    const int tally = c.tallyResolved ? tallyDevice : 0;
    // The position fixes the panel number: panel id uses files[id - 1], so reordering this array
    // changes the expected commands.
    const char* files[] = {"Menu_Bar.zarn_ui",      "Mixer_Inputs.zarn_ui",
                           "StudioA_UMD.zarn_ui",   "CTA_Video_UMD.zarn_ui",
                           "CTA_Audio_UMD.zarn_ui", "PrimarySource.zarn_ui"};
    Commands out;
    for (int id = 1; id <= 6; ++id)
        out.push_back("PI '" + std::to_string(id) + "' '" + layout(dir, files[id - 1]) + "'");
    out.push_back("SD 'CTA SDI Router'");
    out.push_back("SD 'CTA Audio Router'");
    out.push_back("SD 'CTA Tally Infodriver'");

    // Each loop keeps one name text: a missing reply repeats the name before it.
    auto lookup = [&out](int device, int database, int i, std::string& name) {
        out.push_back("RN " + std::to_string(device) + " " + std::to_string(database) + " " +
                      std::to_string(i));
        // Leaves `name` alone when there is no reply. Output 5 has none, so Out_5 is expected to
        // show "OUT 4" again.
        if (auto reply = hostName(device, database, i))
            name = *reply;
    };

    out.push_back(sheet("KQGroupSelected", 2, "Dest_1"));
    std::string name;
    for (int i = 1; i <= 32; ++i) {
        lookup(sdiDevice, 3, i, name);
        out.push_back(text(name, 2, "Out_" + std::to_string(i)));
    }
    out.push_back("CD '2' 'Assign'");

    const struct {
        int panel, device, count;
    } lists[] = {{3, sdiDevice, 128}, {4, sdiDevice, 128}, {5, audioDevice, 64}};
    for (const auto& list : lists) {
        const std::string id = std::to_string(list.panel);
        out.push_back("TP 'clear' '" + id + "' 'MtxDest'");
        // Each list starts without a name. Audio entry 1 gets no reply and must become "001 - ";
        // without the reset it would carry over "DST 128" from the list of panel 4.
        name.clear();
        for (int i = 1; i <= list.count; ++i) {
            lookup(list.device, 1, i, name);
            out.push_back("TP 'add=" + entry(i, name) + "' '" + id + "' 'MtxDest'");
        }
    }

    out.push_back("TP 'clear' '6' 'VidSrc'");
    out.push_back("TP 'clear' '6' 'Tally'");
    name.clear();
    for (int i = 1; i <= 128; ++i) {
        // One lookup feeds both lists, so 128 requests give 256 added entries. Source 128 gets no
        // reply and appears in both as "128 - SRC 127".
        lookup(sdiDevice, 0, i, name);
        out.push_back("TP 'add=" + entry(i, name) + "' '6' 'VidSrc'");
        out.push_back("TP 'add=" + entry(i, name) + "' '6' 'Tally'");
    }

    out.push_back("PS '1' '" + layout(dir, "Menu_Bar.zarn_ui") + "'");
    out.push_back("PS '2' '" + layout(dir, "Mixer_Inputs.zarn_ui") + "'");
    out.push_back(sheet("KQSourceSelected", 1, "MixerInput"));
    const std::string t = std::to_string(tally);
    out.push_back("IR " + t + " 101 828");
    // The IR command above covers 101 to 828 in one span, while the IP commands follow the used
    // ranges and leave out the gaps, such as 137 to 300.
    for (const char* range : {"101 136", "301 428", "501 628", "631 694", "701 828"})
        out.push_back("IP " + t + " " + range);
    return out;
}

class Startup : public VantrelTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(Startup, SendsTheWholeSequenceInOrder) {
    const StartupCase& c = GetParam();
    start(c.directory, c.tallyResolved);
    // Nothing may be pressed or reported between start() and this call, because those helpers
    // discard what has been recorded so far.
    const Commands got = sent();

    EXPECT_EQ(got, expectedStartup(c));

    // Compares the first three characters with the word and a space, so it works for two-letter
    // command words only.
    auto count = [&got](std::initializer_list<const char*> words) {
        return std::count_if(got.begin(), got.end(), [&](const std::string& command) {
            return std::any_of(words.begin(), words.end(), [&](const char* word) {
                return command.compare(0, 3, std::string(word) + " ") == 0;
            });
        });
    };
    // 32 outputs, 128 + 128 + 64 destinations and 128 sources make 480 lookups.
    EXPECT_EQ(count({"RN"}), 480);
    // Two state sheets, 32 output texts, one CD, five list clears, 320 destination entries and 2 *
    // 128 source entries make 616. These totals are written out by hand as a check on
    // expectedStartup, whose loops could be wrong in the same way as the panel.
    EXPECT_EQ(count({"TP", "CD", "CE"}), 616);
    EXPECT_EQ(count({"PR"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Vantrel, Startup,
                         ::testing::Values(StartupCase{"EmptyDirectory", "", true},
                                           StartupCase{"WithDirectory", "panels/studio_a", true},
                                           StartupCase{"InfodriverUnresolved", "", false}),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names within a suite must differ.
                             return info.param.name;
                         });

struct TeardownCase {
    const char* name;
    bool tallyResolved;
    const char* unregister;
};

class Teardown : public VantrelTest, public ::testing::WithParamInterface<TeardownCase> {};

// Destroying the panel is what sends the closing commands. The host outlives it, so they can still
// be read after stop().
TEST_P(Teardown, UnregistersThenEnds) {
    start("", GetParam().tallyResolved);
    // Drops the start-up stream. It is needed here because stop(), unlike press() and report(),
    // does not clear the record first.
    sent();
    stop();
    EXPECT_EQ(sent(), (Commands{GetParam().unregister, "AS"}));
}

// An unresolved device is still unregistered, under the number 0.
INSTANTIATE_TEST_SUITE_P(Vantrel, Teardown,
                         ::testing::Values(TeardownCase{"Resolved", true, "IU 12"},
                                           TeardownCase{"InfodriverUnresolved", false, "IU 0"}),
                         [](const ::testing::TestParamInfo<TeardownCase>& info) {
                             return info.param.name;
                         });

TEST(VantrelWithoutHost, WorksWithoutSendingAnything) {
    // Every host command is skipped; events and the parent protocol still work.
    Vantrel panel(nullptr, "");
    panel_test::pressButton(panel, "3", "MtxDest", "value=012 - X");
    panel_test::pressButton(panel, "3", "Set");
    // Device 0 is the number the panel uses when the lookup has no answer, and slot 312 belongs to
    // the destination chosen above, so the report takes the path that would update the display.
    panel_test::sendRevertive(panel, 0, 312, "42");
    panel_test::sendTimerTick(panel, 1);
    // Storing a parameter gives a null reply. The next line depends on it, since it reads the same
    // parameter back as "myParam=abc".
    EXPECT_EQ(panel_test::sendParentCommand(panel, "myParam=abc"), std::nullopt);
    EXPECT_EQ(panel_test::sendParentCommand(panel, "return=myParam"), "myParam=abc");
}

} // namespace

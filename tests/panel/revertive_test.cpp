// Slot values: which cache entry each report fills and which display it updates.
#include <map>
#include <utility>

#include "vantrel_fixture.h"

namespace {

using CacheEntries = std::map<std::pair<int, int>, int>; // (panel, index) -> value

// A case gives one report and its two separate effects. A report can fill the cache without
// showing anything, as when another destination is chosen, or show its text without changing the
// cache, as "abc" does.
struct RevertiveCase {
    const char* name;
    std::vector<Press> choices; // made before the report
    int device;
    int slot;
    const char* text;
    Commands expected;    // the display command, if any
    // The map is compared whole, so an entry missing here must read 0. That also catches a report
    // that lands in the wrong panel or index.
    CacheEntries changed; // cache entries that differ from 0 afterwards
};

class Revertive : public VantrelTest, public ::testing::WithParamInterface<RevertiveCase> {
protected:
    // Reads every cache through the panels: each choice shows the chosen entry's cached value.
    CacheEntries caches() {
        CacheEntries nonzero;
        // Takes the number out of a display command: one that begins "TP 'text=42'" gives 42. A
        // cached 0 is not told apart from an entry that was never filled. stoi throws when no
        // number follows the prefix, so this suits only displays of cached values.
        auto shown = [](const std::string& command) {
            const std::string prefix = "TP 'text=";
            return std::stoi(command.substr(prefix.size(), command.find('\'', prefix.size())));
        };
        // The counts match the slot ranges in the cases below: 301 to 428 for panel 3, 501 to 628
        // for panel 4, 631 to 694 for panel 5 and 701 to 828 for panel 6.
        const struct {
            int panel, count;
            const char* list;
        } panels[] = {
            {3, 128, "MtxDest"}, {4, 128, "MtxDest"}, {5, 64, "MtxDest"}, {6, 128, "VidSrc"}};
        for (const auto& p : panels) {
            const std::string id = std::to_string(p.panel);
            for (int i = 1; i <= p.count; ++i) {
                // The name "X" is a placeholder; the read relies on the panel going by the number
                // at the front of the entry. These presses replace the choices the case made, so
                // the caches can be read only after the report has been checked.
                const Commands c = press(id.c_str(), p.list, entry(i, "X").c_str());
                // The cached value is expected in the last command of the press. The empty check
                // comes first because back() on an empty vector is undefined.
                if (!c.empty() && shown(c.back()) != 0)
                    nonzero[{p.panel, i}] = shown(c.back());
            }
        }
        return nonzero;
    }
};

TEST_P(Revertive, UpdatesCacheAndDisplay) {
    const RevertiveCase& c = GetParam();
    startQuiet();
    for (const Press& p : c.choices)
        press(p.panel, p.control, p.value);
    // Clears the record, so that commands caused by the choices cannot mix with those of the
    // report.
    sent();
    EXPECT_EQ(report(c.device, c.slot, c.text), c.expected);
    // Must stay after the report's check, since reading the caches presses through every entry of
    // the four lists.
    EXPECT_EQ(caches(), c.changed);
}

// Entry 12 of panel 3 pairs with slot 312, which is 300 + 12; source 17 below pairs with slot 717,
// which is 700 + 17.
const Press studio12{"3", "MtxDest", "012 - DST 12"};
const Press source17{"6", "VidSrc", "017 - SRC 17"};

// The cases take the first and last slot of each range and the numbers just outside. Slot 694 is
// audio entry 64 (694 - 630), and 695 must do nothing. Mixer slots 101 to 136 go straight to Src_1
// to Src_36 and fill no cache that is read here, and an empty text is still shown. The smallest
// int is written as -2147483647 - 1 because 2147483648 does not fit in an int, so negating it
// would not give an int constant.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, Revertive,
    ::testing::Values(
        RevertiveCase{
            "StudioChosen", {studio12}, 12, 312, "42", {text("42", 3, "UMD_ID")}, {{{3, 12}, 42}}},
        RevertiveCase{"StudioOtherChosen",
                      {{"3", "MtxDest", "005 - DST 5"}},
                      12,
                      312,
                      "42",
                      {},
                      {{{3, 12}, 42}}},
        RevertiveCase{"StudioNoneChosen", {}, 12, 312, "42", {}, {{{3, 12}, 42}}},
        RevertiveCase{"StudioFirst",
                      {{"3", "MtxDest", "001 - DST 1"}},
                      12,
                      301,
                      "007",
                      {text("007", 3, "UMD_ID")},
                      {{{3, 1}, 7}}},
        RevertiveCase{"StudioLast", {}, 12, 428, "9", {}, {{{3, 128}, 9}}},
        RevertiveCase{
            "NotANumberShownAsSent", {studio12}, 12, 312, "abc", {text("abc", 3, "UMD_ID")}, {}},
        RevertiveCase{"VideoChosen",
                      {{"4", "MtxDest", "001 - DST 1"}},
                      12,
                      501,
                      "5",
                      {text("5", 4, "UMD_ID")},
                      {{{4, 1}, 5}}},
        RevertiveCase{"VideoLast", {}, 12, 628, "6", {}, {{{4, 128}, 6}}},
        RevertiveCase{"AudioFirst", {}, 12, 631, "3", {}, {{{5, 1}, 3}}},
        RevertiveCase{"AudioLastChosen",
                      {{"5", "MtxDest", "064 - AUD 64"}},
                      12,
                      694,
                      "8",
                      {text("8", 5, "UMD_ID")},
                      {{{5, 64}, 8}}},
        RevertiveCase{
            "TallyChosen", {source17}, 12, 717, "3", {text("3", 6, "Tally_ID")}, {{{6, 17}, 3}}},
        // The tally identity is shown as the slot reported it, as the UMD identities are.
        RevertiveCase{"TallyLeadingZerosShownAsSent",
                      {source17},
                      12,
                      717,
                      "007",
                      {text("007", 6, "Tally_ID")},
                      {{{6, 17}, 7}}},
        RevertiveCase{"TallyNotANumberShownAsSent",
                      {source17},
                      12,
                      717,
                      "abc",
                      {text("abc", 6, "Tally_ID")},
                      {}},
        // The chosen tally identity does not matter, only the chosen source.
        RevertiveCase{"TallyOtherSource",
                      {{"6", "VidSrc", "005 - SRC 5"}, {"6", "Tally", "017 - SRC 17"}},
                      12,
                      717,
                      "3",
                      {},
                      {{{6, 17}, 3}}},
        RevertiveCase{"TallyFirst", {}, 12, 701, "1", {}, {{{6, 1}, 1}}},
        RevertiveCase{"TallyLast", {}, 12, 828, "128", {}, {{{6, 128}, 128}}},
        RevertiveCase{"MixerFirst", {}, 12, 101, "4", {text("4", 2, "Src_1")}, {}},
        RevertiveCase{"MixerFive", {}, 12, 105, "69", {text("69", 2, "Src_5")}, {}},
        RevertiveCase{"MixerLast", {}, 12, 136, "", {text("", 2, "Src_36")}, {}},
        RevertiveCase{"OtherDevice", {studio12}, 13, 312, "42", {}, {}},
        RevertiveCase{"DeviceZero", {studio12}, 0, 312, "42", {}, {}},
        RevertiveCase{"Gap100", {}, 12, 100, "5", {}, {}},
        RevertiveCase{"Gap137", {}, 12, 137, "5", {}, {}},
        RevertiveCase{"Gap300", {}, 12, 300, "5", {}, {}},
        RevertiveCase{"Gap429", {}, 12, 429, "5", {}, {}},
        RevertiveCase{"Gap500", {}, 12, 500, "5", {}, {}},
        RevertiveCase{"Gap629", {}, 12, 629, "5", {}, {}},
        RevertiveCase{"Gap630", {}, 12, 630, "5", {}, {}},
        RevertiveCase{"Gap695", {}, 12, 695, "5", {}, {}},
        RevertiveCase{"Gap700", {source17}, 12, 700, "5", {}, {}},
        RevertiveCase{"Above829", {}, 12, 829, "5", {}, {}},
        RevertiveCase{"Negative", {}, 12, -1, "5", {}, {}},
        RevertiveCase{"Largest", {}, 12, 2147483647, "5", {}, {}},
        RevertiveCase{"Smallest", {}, 12, -2147483647 - 1, "5", {}, {}}),
    [](const ::testing::TestParamInfo<RevertiveCase>& info) { return info.param.name; });

// With the tally device unresolved, the panel listens for device 0: slot 312 from device 0 reaches
// the display, while the same slot from 12, the usual number, is ignored. In the DeviceZero case
// above, where the name did resolve, the outcome is the reverse.
TEST_F(VantrelTest, RevertivesOfAnUnresolvedInfodriverAreDeviceZero) {
    start("", false);
    press("3", "MtxDest", "012 - DST 12");
    sent();
    EXPECT_EQ(report(0, 312, "42"), (Commands{text("42", 3, "UMD_ID")}));
    EXPECT_EQ(report(12, 312, "43"), Commands{});
}

} // namespace

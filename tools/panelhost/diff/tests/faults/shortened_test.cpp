// A difference of diff's storms shortened and written as a scenario, for faults of each kind:
// one a scenario shows, one only odd events show, one that needs the host's directory form, one
// in the tear-down.
#include <gtest/gtest.h>

#include <string>

#include "storm_diff.h"

namespace {

using namespace panelhost;

struct ShortenedCase {
    const char* fault;
    bool shows;         // the scenario passes on the panel and fails on the fault
    int fewest;         // events the difference cannot do with fewer of
    int most;           // events it is shortened to at most
    const char* needs;  // what it needs of the host that a scenario cannot give, if any
    const char* limits; // why a scenario cannot show it, if known before it runs
};

class Shortened : public testing::TestWithParam<ShortenedCase> {};

TEST_P(Shortened, TheScenarioShowsWhatItCanAndSaysWhatItCannot) {
    const ShortenedCase& c = GetParam();
    StormDiffOptions options;
    options.libraryA = VANTREL_LIBRARY;
    options.libraryB = std::string(FAULT_DIR) + "/Vantrel_fault_" + c.fault + FAULT_SUFFIX;
    options.panelDirectory = LAYOUT_DIR;
    std::string error;
    const auto a = ScriptLibrary::open(options.libraryA, error);
    const auto b = ScriptLibrary::open(options.libraryB, error);
    ASSERT_TRUE(a && b) << error;
    const StormDiffOutcome outcome = diffFromStorms(*a, *b, options);
    ASSERT_TRUE(outcome.outcome.difference);
    ASSERT_TRUE(outcome.shortened);
    const ShortenedDifference& s = *outcome.shortened;
    EXPECT_TRUE(s.outcome.difference);
    EXPECT_GE(static_cast<int>(s.events.size()), c.fewest);
    EXPECT_LE(static_cast<int>(s.events.size()), c.most);
    EXPECT_LE(s.events.size(), s.from);
    EXPECT_EQ(s.scenarioShows, c.shows) << s.verdict << "\n" << s.scenario;
    const std::string needs = s.needs.empty() ? "" : s.needs.front();
    EXPECT_NE(needs.find(c.needs), std::string::npos) << needs;
    EXPECT_EQ(s.needs.empty(), *c.needs == '\0') << needs;
    EXPECT_NE(s.limits.find(c.limits), std::string::npos) << s.limits;
    EXPECT_EQ(s.limits.empty(), *c.limits == '\0') << s.limits;
}

const ShortenedCase cases[] = {
    {"nav_same_panel", true, 1, 3, "", ""},
    {"parent_keeps_param", true, 3, 3, "", ""},
    {"take_flash_ticks", true, 22, 25, "", ""},
    {"stray_tick", false, 1, 1, "", "cannot make 1 of the 1 events"},
    {"empty_directory", false, 0, 0, "the panel directory given empty", "start-up"},
    {"teardown_device", false, 0, 0, "", "start-up or the destruction"},
};
INSTANTIATE_TEST_SUITE_P(Faults, Shortened, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.fault); });

} // namespace

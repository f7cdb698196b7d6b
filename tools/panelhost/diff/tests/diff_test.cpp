// Two builds side by side, from a capture and from random events: a build and itself agree, a
// changed build parts at the right call; builds whose string libraries differ in an export
// cannot share a namespace of the loader.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "capture_format.h"
#include "diff.h"
#include "replay_support.h"

namespace {

using namespace panelhost;
using namespace replaytest;

// Both ways of driving two builds: from the demo's capture, and from random events.
struct DiffCase {
    const char* name;
    bool fromCapture;
};

class Diff : public testing::TestWithParam<DiffCase> {
protected:
    DiffOutcome diff(const std::string& a, const std::string& b) {
        const ScriptLibrary& first = library(a);
        const ScriptLibrary& second = library(b);
        if (!GetParam().fromCapture) {
            return diffFromRandomEvents(first, second, defaultFacility(), LAYOUT_DIR, 1, 500, 2);
        }
        Stream stream(demoCapture());
        return diffFromCapture(stream.events, first, second, 2);
    }
};

TEST_P(Diff, FindsNoDifferenceBetweenABuildAndItself) {
    const DiffOutcome outcome = diff(VANTREL_LIBRARY, VANTREL_LIBRARY);
    EXPECT_FALSE(outcome.difference) << outcome.difference->during;
    EXPECT_GT(outcome.callsAlike, 1000u);
    EXPECT_EQ(outcome.captureError, "");
}

TEST_P(Diff, FindsTheFirstDifferenceBetweenTwoBuilds) {
    // The changed build ignores ticks: it sends nothing where the real one sends a command.
    const DiffOutcome outcome = diff(VANTREL_LIBRARY, CHANGED_LIBRARY);
    ASSERT_TRUE(outcome.difference);
    const Difference& d = *outcome.difference;
    EXPECT_NE(d.during.find("h>s tick "), std::string::npos) << d.during;
    ASSERT_TRUE(d.a);
    EXPECT_EQ(d.a->call(), capture::Call::Command);
    EXPECT_FALSE(d.b);
    ASSERT_EQ(d.before.size(), 2u);
    EXPECT_EQ(d.before.back().call(), capture::Call::Tick);

    std::ostringstream printed;
    printDifference(printed, "A", "B", d);
    EXPECT_EQ(printed.str().rfind("the builds differ in " + d.during +
                                      "\n  A: " + capture::describe(*d.a) +
                                      "\n  B: nothing more: the call returned\n",
                                  0),
              0u)
        << printed.str();
}

#if defined(OTHER_STRINGS_LIBRARY)
// The builds' string libraries have one file name and differ in an export the second build
// needs: in one namespace of the loader the second build binds the first's string library, and
// does not load. (panelhost diff gives each a namespace of its own: command_line.cmake.)
TEST(SharedNamespace, BindsTheSecondBuildToTheFirstsStringLibrary) {
    std::string error;
    const auto first = ScriptLibrary::open(VANTREL_LIBRARY, error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(ScriptLibrary::open(OTHER_STRINGS_LIBRARY, error));
    EXPECT_NE(error.find("undefined symbol"), std::string::npos) << error;
}
#endif

const DiffCase diffCases[] = {{"from_a_capture", true}, {"from_random_events", false}};
INSTANTIATE_TEST_SUITE_P(Sources, Diff, testing::ValuesIn(diffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture that ends early is no difference of the builds', and one refused part way is said.
TEST(DiffFromACapture, SaysWhereTheCaptureEndsOrIsRefused) {
    const std::string text = readFile(demoCapture());
    const auto& a = library(VANTREL_LIBRARY);
    {
        Stream cut(text.substr(0, text.size() - 3), "cut.capture");
        const DiffOutcome outcome = diffFromCapture(cut.events, a, a, 2);
        EXPECT_FALSE(outcome.difference);
        EXPECT_EQ(outcome.captureError, "");
        EXPECT_EQ(outcome.captureEndedWhy, "its last line was cut while it was written");
    }
    {
        Stream refused(text + "9.000 h>s wave\n", "bad.capture");
        const DiffOutcome outcome = diffFromCapture(refused.events, a, a, 2);
        EXPECT_FALSE(outcome.difference);
        EXPECT_NE(outcome.captureError.find(": unknown call \"wave\""), std::string::npos)
            << outcome.captureError;
    }
}

} // namespace

// Two builds part wherever one does something else than the other in the same host call: one
// row per thing a build can do otherwise, first as the calls each build made (written as a
// capture writes them), then as builds of the probe panel driven from one capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_format.h"
#include "capture_reader.h"
#include "diff.h"
#include "replay_support.h"

namespace {

using namespace panelhost;
using namespace replaytest;

// The calls of one host call, one capture line each without its time: the host's call, then
// the script's, indented under it.
std::vector<capture::CallRecord> callsOf(const std::string& lines) {
    // A row's calls are put behind a load and its return, so the text reads as a session already
    // begun. The return at the end skips these two, which leaves the row's own host call first in
    // the result.
    std::string text = std::string(capture::headerLine) + "\n0 h>s load \"\" host\n"
                                                          "0 h>s return object\n";
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        // Each line gets the time 0, so times cannot set the two builds apart, and the indent of a
        // script's call is kept after it.
        text += "0 " + lines.substr(start, end - start) + "\n";
        // For a last line without a line end, substr takes all that remains and the loop stops; a
        // text that does end in one adds no empty line.
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    std::string error;
    const auto capture = capture::parseCapture(text, "calls.capture", error);
    EXPECT_TRUE(capture) << error << "\n" << text;
    // EXPECT with an explicit return is needed because a googletest ASSERT can only stand in a
    // function that returns void.
    if (!capture) {
        return {};
    }
    return {capture->lines.begin() + 2, capture->lines.end()};
}

// An absent call means the build had returned while the other still made a call. The wording must
// equal nothingMore below exactly, as the rows are compared with it.
std::string shown(const std::optional<capture::CallRecord>& call) {
    return call ? capture::describe(*call) : "nothing more: the call returned";
}

// Both call lists begin with the host's call, and at counts it too: a press and one command alike
// before the parting give 2.
struct Parting {
    const char* name;
    const char* a; // what each build made of the host's call
    const char* b;
    // Where they part, and what each made there.
    std::size_t at;
    const char* madeByA;
    const char* madeByB;
};

// googletest finds this by argument-dependent lookup and names the row with it; without it a
// failure would print the struct's raw bytes.
void PrintTo(const Parting& c, std::ostream* os) {
    *os << c.name;
}

class BuildsPart : public testing::TestWithParam<Parting> {};

TEST_P(BuildsPart, AtTheFirstCallOneMadeOtherwise) {
    const Parting& c = GetParam();
    const auto a = callsOf(c.a);
    const auto b = callsOf(c.b);
    // A list compared with itself must not part, or the parting checked below would prove nothing.
    // The real comparison gets an object of its own, so its outcome holds nothing of this one.
    EXPECT_TRUE(BuildComparison(5).compare(a, a, "the call"));
    BuildComparison comparison(5);
    EXPECT_FALSE(comparison.compare(a, b, "the call"));
    ASSERT_TRUE(comparison.outcome().difference);
    const Difference& d = *comparison.outcome().difference;
    EXPECT_EQ(shown(d.a), c.madeByA);
    EXPECT_EQ(shown(d.b), c.madeByB);
    EXPECT_EQ(d.before.size(), c.at);
    EXPECT_EQ(d.during, "the call");
}

const char* const nothingMore = "nothing more: the call returned";
// This is a macro because adjacent string literals are joined only at compile time. It ends with a
// line end so that calls can follow; alone, it stands for a press on which the script called
// nothing.
#define PRESS "h>s press \"1\" \"Go\" head \"\"\n"

// Calls are matched by position and not lined up again after a parting. In a_command_more_within
// the press and TP are alike, so at is 2: there the first build's CE meets the second's ET, though
// the second sends CE next. Replies and their numbers are part of the call, so another_reply parts
// at the command itself, at 1, and another_reply_id at the third call after the press, where #2
// meets #3.
const Parting partings[] = {
    {"a_command_more_at_the_end", PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null",
     PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null\n"
           "  s>h command \"CE '1' 'Go'\" => null",
     2, nothingMore, "s>h command \"CE '1' 'Go'\" => null"},
    {"a_command_more_within",
     PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null\n"
           "  s>h command \"CE '1' 'Go'\" => null",
     PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null\n"
           "  s>h command \"ET 1 500\" => null\n"
           "  s>h command \"CE '1' 'Go'\" => null",
     2, "s>h command \"CE '1' 'Go'\" => null", "s>h command \"ET 1 500\" => null"},
    {"a_command_fewer_at_the_end",
     PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null\n"
           "  s>h command \"CE '1' 'Go'\" => null",
     PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null", 2,
     "s>h command \"CE '1' 'Go'\" => null", nothingMore},
    {"another_command_text", PRESS "  s>h command \"TP 'text=a' '1' 'Status'\" => null",
     PRESS "  s>h command \"TP 'text=b' '1' 'Status'\" => null", 1,
     "s>h command \"TP 'text=a' '1' 'Status'\" => null",
     "s>h command \"TP 'text=b' '1' 'Status'\" => null"},
    {"another_timer_period", PRESS "  s>h command \"ET 1 500\" => null",
     PRESS "  s>h command \"ET 1 600\" => null", 1, "s>h command \"ET 1 500\" => null",
     "s>h command \"ET 1 600\" => null"},
    {"another_reply", PRESS "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #1",
     PRESS "  s>h command \"SD 'CTA SDI Router'\" => null", 1,
     "s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #1",
     "s>h command \"SD 'CTA SDI Router'\" => null"},
    // Each build's host numbers its replies alike as long as the builds do alike.
    {"another_reply_id",
     PRESS "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #1\n"
           "  s>h hand-back #1\n"
           "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #2",
     PRESS "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #1\n"
           "  s>h hand-back #1\n"
           "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #3",
     3, "s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #2",
     "s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #3"},
    {"hand_backs_in_another_order",
     PRESS "  s>h command \"SD 'CTA Tally Infodriver'\" => \"12 0\" #1\n"
           "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #2\n"
           "  s>h hand-back #1\n"
           "  s>h hand-back #2",
     PRESS "  s>h command \"SD 'CTA Tally Infodriver'\" => \"12 0\" #1\n"
           "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #2\n"
           "  s>h hand-back #2\n"
           "  s>h hand-back #1",
     3, "s>h hand-back #1", "s>h hand-back #2"},
    {"a_hand_back_more",
     PRESS "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #1\n"
           "  s>h command \"CE '1' 'Go'\" => null",
     PRESS "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #1\n"
           "  s>h hand-back #1\n"
           "  s>h command \"CE '1' 'Go'\" => null",
     2, "s>h command \"CE '1' 'Go'\" => null", "s>h hand-back #1"},
    {"another_parent_reply", "h>s parent \"x=1\"\nh>s return \"echo:x=1\" #1",
     "h>s parent \"x=1\"\nh>s return \"echo:x=2\" #1", 1, "h>s return \"echo:x=1\" #1",
     "h>s return \"echo:x=2\" #1"},
    {"a_parent_reply_where_the_other_gives_none", "h>s parent \"x=1\"\nh>s return \"echo:x=1\" #1",
     "h>s parent \"x=1\"\nh>s return null", 1, "h>s return \"echo:x=1\" #1", "h>s return null"},
    {"a_pointer_returned_where_none_belongs", PRESS "h>s return pointer", PRESS, 1,
     "h>s return pointer", nothingMore},
    {"another_result_of_another_call", PRESS "  s>h call 9 data => null",
     PRESS "  s>h call 9 data => pointer", 1, "s>h call 9 data => null",
     "s>h call 9 data => pointer"},
    {"a_command_more_in_the_destruction", "h>s destroy\n  s>h command \"AS\" => null",
     "h>s destroy\n  s>h command \"IU 12\" => null\n  s>h command \"AS\" => null", 1,
     "s>h command \"AS\" => null", "s>h command \"IU 12\" => null"},
};
#undef PRESS
// The row's name ends the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, BuildsPart, testing::ValuesIn(partings),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds of the probe panel that do otherwise, driven from the capture of the first one's
// session: they part where the two builds of a row do.
struct BuildsOfARow {
    const char* name;
    const char* a;
    const char* b;
    const char* lineOfA; // a text of the capture's line whose call the first build made there
    const char* madeByB;
};

void PrintTo(const BuildsOfARow& c, std::ostream* os) {
    *os << c.name;
}

class ProbeBuildsPart : public testing::TestWithParam<BuildsOfARow> {};

TEST_P(ProbeBuildsPart, FromACaptureWhereTheyDoOtherwise) {
    const BuildsOfARow& c = GetParam();
    const std::string text = joined(probeSession(c.a));
    {
        // The first build replayed against itself must show no difference, or the parting below
        // could not be put down to the second build.
        Stream stream(text, "session.capture");
        const DiffOutcome outcome = diffFromCapture(stream.events, library(c.a), library(c.a), 2);
        // The message is evaluated only when the check fails, so an empty optional is not followed
        // here.
        EXPECT_FALSE(outcome.difference) << outcome.difference->during;
    }
    Stream stream(text, "session.capture");
    const DiffOutcome outcome = diffFromCapture(stream.events, library(c.a), library(c.b), 2);
    ASSERT_TRUE(outcome.difference);
    // The expected call is looked up in a session of the first build made anew, so that call must
    // be recorded alike each time.
    EXPECT_EQ(shown(outcome.difference->a), callHolding(probeSession(c.a), c.lineOfA));
    EXPECT_EQ(shown(outcome.difference->b), c.madeByB);
}

// In hand_backs_later the first build hands back #3 where the second sends its IR command. In
// no_object the second returns null where the first makes the call that holds PI '1'.
const BuildsOfARow probeBuilds[] = {
    {"hand_backs_in_another_order", PROBE_LATE_PANEL, PROBE_REVERSED_PANEL, "s>h hand-back #4",
     "s>h hand-back #5"},
    {"hand_backs_later", PROBE_PANEL, PROBE_LATE_PANEL, "s>h hand-back #3",
     "s>h command \"IR 12 1 10\" => null"},
    {"no_object", PROBE_PANEL, PROBE_NULL_PANEL, "PI '1'", "h>s return null"},
};
INSTANTIATE_TEST_SUITE_P(Builds, ProbeBuildsPart, testing::ValuesIn(probeBuilds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

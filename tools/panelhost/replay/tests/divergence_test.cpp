// Replay must leave a capture wherever a build does something else than the captured one did:
// one row per thing a build can do otherwise, each the probe panel's short session recorded as
// a capture, changed in one place or replayed against another build, and the place and the two
// calls replay must name there. Unchanged, each capture replays against its own build clean.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay.h"
#include "replay_support.h"

namespace {

using namespace panelhost;
using namespace replaytest;

// One change of a capture: the line holding `holding` left out, changed (holding becomes text),
// or followed by text at the time and depth of that line (text indents a call made in it).
enum class Op { Drop, Change, AddAfter };
struct Edit {
    Op op;
    const char* holding;
    const char* text;
};

std::vector<std::string> edited(std::vector<std::string> lines, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        const int n = lineHolding(lines, e.holding);
        if (n == 0) {
            ADD_FAILURE() << "no line holds " << e.holding;
            continue;
        }
        const auto i = static_cast<std::size_t>(n - 1);
        std::string& line = lines[i];
        switch (e.op) {
        case Op::Drop:
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        case Op::Change:
            line.replace(line.find(e.holding), std::string(e.holding).size(), e.text);
            break;
        case Op::AddAfter: {
            // The time and the indentation of the line it follows.
            const std::size_t call = line.find_first_not_of(" .0123456789");
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         line.substr(0, call) + e.text);
            break;
        }
        }
    }
    return lines;
}

struct Leaving {
    const char* name;
    const char* recordedFrom;
    std::vector<Edit> edits;
    const char* replayedAgainst;
    // Where the build leaves the capture: the line holding this text in the changed capture, or
    // the line past the last one when null; and the two calls replay names there, the captured
    // one, when null, as that line shows it.
    const char* at;
    const char* captured;
    const char* came;
};

void PrintTo(const Leaving& c, std::ostream* os) {
    *os << c.name;
}

class ReplayLeaves : public testing::TestWithParam<Leaving> {};

TEST_P(ReplayLeaves, TheCaptureWhereTheBuildDoesOtherwise) {
    const Leaving& c = GetParam();
    const std::vector<std::string>& original = probeSession(c.recordedFrom);
    {
        Stream unchanged(joined(original), "unchanged.capture");
        const ReplayOutcome outcome = replayCapture(unchanged.events, library(c.recordedFrom), 3);
        ASSERT_FALSE(outcome.divergence)
            << outcome.divergence->line << " " << outcome.divergence->captured;
        ASSERT_EQ(outcome.captureError, "");
    }
    const std::vector<std::string> lines = edited(original, c.edits);
    Stream changed(joined(lines), "changed.capture");
    const ReplayOutcome outcome = replayCapture(changed.events, library(c.replayedAgainst), 3);
    ASSERT_EQ(outcome.captureError, "");
    ASSERT_TRUE(outcome.divergence) << joined(lines);
    const Divergence& d = *outcome.divergence;
    EXPECT_EQ(d.line,
              c.at != nullptr ? lineHolding(lines, c.at) : static_cast<int>(lines.size()) + 1);
    EXPECT_EQ(d.captured, c.captured != nullptr ? c.captured : callHolding(lines, c.at));
    EXPECT_EQ(d.came, c.came);
}

const char* const nothingMore = "nothing more: the call returned";

const Leaving leavings[] = {
    {"a_command_more_at_the_end_of_an_event",
     PROBE_PANEL,
     {{Op::Drop, "\"ET 1 500\"", ""}},
     PROBE_PANEL,
     "h>s revertive",
     nothingMore,
     "s>h command \"ET 1 500\" => null"},
    {"a_command_more_within_an_event",
     PROBE_PANEL,
     {{Op::Drop, "TP 'text=a'", ""}},
     PROBE_PANEL,
     "command \"SD 'CTA SDI Router'\"",
     "s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #5",
     "s>h command \"TP 'text=a' '1' 'Status'\" => null"},
    {"a_command_fewer_at_the_end_of_an_event",
     PROBE_PANEL,
     {{Op::AddAfter, "\"ET 1 500\"", "s>h command \"CE '1' 'Go'\" => null"}},
     PROBE_PANEL,
     "CE '1' 'Go'",
     "s>h command \"CE '1' 'Go'\" => null",
     nothingMore},
    {"a_command_fewer_within_an_event",
     PROBE_PANEL,
     {{Op::AddAfter, "TP 'text=a'", "s>h command \"CE '1' 'Go'\" => null"}},
     PROBE_PANEL,
     "CE '1' 'Go'",
     "s>h command \"CE '1' 'Go'\" => null",
     "s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #5"},
    {"another_command_text",
     PROBE_PANEL,
     {{Op::Change, "TP 'text=a'", "TP 'text=b'"}},
     PROBE_PANEL,
     "TP 'text=b'",
     "s>h command \"TP 'text=b' '1' 'Status'\" => null",
     "s>h command \"TP 'text=a' '1' 'Status'\" => null"},
    {"another_timer_period",
     PROBE_PANEL,
     {{Op::Change, "\"ET 1 500\"", "\"ET 1 600\""}},
     PROBE_PANEL,
     "\"ET 1 600\"",
     "s>h command \"ET 1 600\" => null",
     "s>h command \"ET 1 500\" => null"},
    // The build gets the captured reply, and what it does with it shows.
    {"another_reply_to_the_build",
     PROBE_PANEL,
     {{Op::Change, "\"12 0\" #3", "\"13 0\" #3"}},
     PROBE_PANEL,
     "IR 12 1 10",
     "s>h command \"IR 12 1 10\" => null",
     "s>h command \"IR 13 1 10\" => null"},
    {"a_hand_back_more",
     PROBE_PANEL,
     {{Op::Drop, "s>h hand-back #4", ""}},
     PROBE_PANEL,
     "TP 'text=a'",
     "s>h command \"TP 'text=a' '1' 'Status'\" => null",
     "s>h hand-back #4"},
    {"a_hand_back_of_null",
     PROBE_PANEL,
     {{Op::Change, "s>h hand-back #4", "s>h hand-back null"}},
     PROBE_PANEL,
     "s>h hand-back null",
     "s>h hand-back null",
     "s>h hand-back #4"},
    {"hand_backs_in_another_order",
     PROBE_LATE_PANEL,
     {},
     PROBE_REVERSED_PANEL,
     "s>h hand-back #4",
     "s>h hand-back #4",
     "s>h hand-back #5"},
    {"another_parent_reply",
     PROBE_PANEL,
     {{Op::Change, "\"echo:x=1\"", "\"echo:x=2\""}},
     PROBE_PANEL,
     "echo:x=2",
     "h>s return \"echo:x=2\" #6",
     "h>s return \"echo:x=1\" #6"},
    {"a_parent_reply_where_none_was_captured",
     PROBE_PANEL,
     {{Op::Change, "return \"echo:x=1\" #6", "return null"}, {Op::Drop, "h>s hand-back #6", ""}},
     PROBE_PANEL,
     "h>s return null",
     "h>s return null",
     "h>s return \"echo:x=1\" #6"},
    // The host's calls are made as captured: the revertive's slot and text reach the build.
    {"another_revertive",
     PROBE_PANEL,
     {{Op::Change, "revertive 12 3 \"7\"", "revertive 12 4 \"8\""}},
     PROBE_PANEL,
     "TP 'text=3:7'",
     "s>h command \"TP 'text=3:7' '1' 'Last'\" => null",
     "s>h command \"TP 'text=4:8' '1' 'Last'\" => null"},
    {"no_object_where_one_was_captured",
     PROBE_PANEL,
     {},
     PROBE_NULL_PANEL,
     "PI '1'",
     nullptr,
     "h>s return null"},
    {"a_command_more_in_the_destruction",
     PROBE_PANEL,
     {{Op::Drop, "\"AS\"", ""}},
     PROBE_PANEL,
     nullptr,
     nothingMore,
     "s>h command \"AS\" => null"},
    {"a_command_fewer_in_the_destruction",
     PROBE_PANEL,
     {{Op::AddAfter, "h>s destroy", "  s>h command \"IU 12\" => null"}},
     PROBE_PANEL,
     "IU 12",
     "s>h command \"IU 12\" => null",
     "s>h command \"AS\" => null"},
};
INSTANTIATE_TEST_SUITE_P(Builds, ReplayLeaves, testing::ValuesIn(leavings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

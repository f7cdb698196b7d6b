// The parent panel protocol: each command sequence with the reply to every command.
#include "vantrel_fixture.h"

namespace {

using Reply = std::optional<std::string>;

struct Exchange {
    const char* command; // null: the host passes a null text
    // A null reply and an empty text are different values here: "return=myParam" before any set
    // must give the text "myParam=", while "return=mode" must give nullopt.
    Reply reply;
};

struct ParentCase {
    const char* name;
    std::vector<Exchange> exchanges;
};

// Each case gets a fresh fixture, so a query that comes first in a case sees a parameter that was
// never set.
class ParentProtocol : public VantrelTest, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(ParentProtocol, RepliesInTurn) {
    startQuiet();
    // One panel serves the whole sequence, so an exchange can depend on the ones before it:
    // "myParam=b" replaces "a", and the later query must reply "myParam=b".
    for (const Exchange& e : GetParam().exchanges) {
        SCOPED_TRACE(e.command ? e.command : "(null)");
        // EXPECT rather than ASSERT lets the remaining exchanges run after a mismatch, and the
        // trace names the command that failed.
        EXPECT_EQ(parent(e.command), e.reply);
    }
    // The protocol never talks to the host.
    EXPECT_EQ(sent(), Commands{});
}

const Reply none = std::nullopt;

// Text after the first equals sign belongs to the value, so "myParam=a=b.c" stores "a=b.c". A
// dotted part of the head is dropped, so "myParam.x=5" sets 5 and "return.y=myParam" reads it. The
// case name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, ParentProtocol,
    ::testing::Values(
        ParentCase{"SetThenQuery", {{"myParam=abc", none}, {"return=myParam", "myParam=abc"}}},
        ParentCase{"QueryAll", {{"myParam=abc", none}, {"return=all", "myParam=abc"}}},
        ParentCase{"QueryBeforeSet", {{"return=myParam", "myParam="}, {"return=all", "myParam="}}},
        ParentCase{"LastSetWins",
                   {{"myParam=a", none}, {"myParam=b", none}, {"return=myParam", "myParam=b"}}},
        ParentCase{"InstanceNeverReported",
                   {{"instance=studio1", none},
                    {"instance=studio1", none},
                    {"return=instance", none},
                    {"return=myParam", "myParam="}}},
        ParentCase{"OtherQueriesEmpty", {{"return=mode", none}, {"return", none}}},
        ParentCase{"Events", {{"_events", "notify=*"}, {"_events=x", "notify=*"}}},
        ParentCase{"Commands",
                   {{"_commands", "myParam=[value]"}, {"_commands.a=1", "myParam=[value]"}}},
        ParentCase{"SubFieldsIgnored", {{"myParam.x=5", none}, {"return.y=myParam", "myParam=5"}}},
        ParentCase{"WithoutValueEmpties",
                   {{"myParam=abc", none}, {"myParam", none}, {"return=myParam", "myParam="}}},
        ParentCase{"ValueKeepsItsEquals",
                   {{"myParam=a=b.c", none}, {"return=all", "myParam=a=b.c"}}},
        // The query's value is compared whole and exactly, as its head is.
        ParentCase{"QueryValueExact",
                   {{"myParam=abc", none},
                    {"return=ALL", none},
                    {"return=MyParam", none},
                    {"return=all ", none},
                    {"return=myParam", "myParam=abc"}}},
        ParentCase{"OtherCommandsEmpty",
                   {{"mode=1", none},
                    {"", none},
                    {nullptr, none},
                    {"RETURN=all", none},
                    {"return=myParam", "myParam="}}}),
    [](const ::testing::TestParamInfo<ParentCase>& info) { return info.param.name; });

} // namespace

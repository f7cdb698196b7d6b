// The host double must itself catch a script that breaks the channel's ownership rules, or
// every other test could pass on a faulty script.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "test_host.h"

namespace {

using panel_test::DebugCapture;
using panel_test::Reply;
using panel_test::TestHost;
using testing::ElementsAre;

// Copies the command into a writable buffer, because callback takes a non-const pointer. The copy
// is gone once send returns, so the host needs its own text of the command for later checks. The
// caller decides whether the returned reply must be handed back.
char* send(TestHost& host, const char* command) {
    std::string text(command);
    return host.callback(&text[0], zarn_type::command);
}

// "SD 'Router B'" fits both prefixes and the exact rule, and the exact rule wins with 3. "SD
// 'Router A'" fits both prefixes, and the longer one gives 2. The exact TG rule shows that a null
// answer is a match in its own right: it stops the search before the responder, which would have
// given "value=9".
TEST(TestHostAnswers, ExactRuleThenLongestPrefixThenResponderElseNull) {
    TestHost host;
    host.answerPrefix("SD", "1");
    host.answerPrefix("SD 'Router", "2");
    host.answer("SD 'Router B'", "3");
    host.answer("TG '1' 'x' 'value'", std::nullopt);
    host.answerWith([](const std::string& command) -> Reply {
        return command.rfind("TG", 0) == 0 ? Reply("value=9") : std::nullopt;
    });

    struct Case {
        const char* command;
        Reply reply;
    };
    const Case cases[] = {
        {"SD 'Other'", "1"},
        {"SD 'Router A'", "2"},
        {"SD 'Router B'", "3"},
        {"TG '1' 'x' 'value'", {}},
        {"TG '1' 'y' 'value'", "value=9"},
        {"PS '1' 'a'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        char* reply = send(host, c.command);
        if (c.reply) {
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(std::string(reply), *c.reply);
        } else {
            EXPECT_EQ(reply, nullptr);
        }
        // A reply has to go back before the loop sends its next command, since the host reports a
        // kept one at that point.
        if (reply != nullptr && std::string(c.command).rfind("PS", 0) != 0) {
            host.callback(reply, zarn_type::handBack);
        }
    }
    EXPECT_THAT(host.commandsStartingWith("SD"),
                ElementsAre("SD 'Other'", "SD 'Router A'", "SD 'Router B'"));
    // Commands answered with null are recorded too, so all six cases count.
    EXPECT_EQ(host.commands().size(), 6u);
    // Four cases have a text reply: 1, 2, 3 and value=9. The two null replies are not handed back.
    EXPECT_EQ(host.handBackCount(), 4);
}

TEST(TestHostAnswers, EachReplyIsAFreshBuffer) {
    TestHost host;
    host.answerPrefix("XI", "a,b");
    char* first = send(host, "XI '1' 'alm_'");
    host.callback(first, zarn_type::handBack);
    char* second = send(host, "XI '1' 'alm_'");
    // The first buffer has already gone back, so only its address is compared and its text is not
    // read. Distinct addresses let the host tell a second hand-back of an old reply from the first
    // hand-back of a new one.
    EXPECT_NE(first, second);
    EXPECT_STREQ(second, "a,b");
    host.callback(second, zarn_type::handBack);
}

// Covers the four permitted endings of a reply: a PS text that stays with the host, a text handed
// back, a null RN reply handed back, and a null TG reply that owes nothing. The exact rules for
// null take precedence over the general "ok" answer.
TEST(TestHostChecks, ARuleAbidingScriptPasses) {
    TestHost host;
    host.answerPrefix("", "ok");
    host.answer("RN 1 0 2", std::nullopt);
    send(host, "PS '1' 'a.zarn_ui'");                              // kept by the host
    host.callback(send(host, "SD 'Router'"), zarn_type::handBack); // handed back
    host.callback(send(host, "RN 1 0 1"), zarn_type::handBack);    // handed back
    host.callback(send(host, "RN 1 0 2"), zarn_type::handBack);    // null, handed back all the same
    host.answer("TG '1' 'c' 'value'", std::nullopt);
    send(host, "TG '1' 'c' 'value'"); // null: nothing to hand back
    host.verifyHandBacks();
}

// One broken rule. The script builds its own TestHost, so the host's destructor and its final
// check run inside the script call. The message is a part of the expected failure text, and the
// name becomes the test's suffix, so it must be unique and made of letters and digits.
struct FaultCase {
    const char* name;
    std::function<void()> script;
    const char* message;
};

class TestHostFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(TestHostFaultTest, FailsTheTest) {
    const FaultCase& c = GetParam();
    // The macro demands exactly one non-fatal failure containing the message. A host that reported
    // the same fault again in its destructor would therefore fail here as well.
    EXPECT_NONFATAL_FAILURE(c.script(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TestHostFaultTest,
    testing::Values(FaultCase{"HandBackOfForeignPointer",
                              [] {
                                  TestHost host;
                                  // A readable, terminated text, so the host can object only to
                                  // the pointer's origin.
                                  char foreign[4] = "abc";
                                  host.callback(foreign, zarn_type::handBack);
                              },
                              "never gave"},
                    FaultCase{"HandBackTwice",
                              [] {
                                  TestHost host;
                                  host.answerPrefix("SD", "12");
                                  char* reply = send(host, "SD 'x'");
                                  host.callback(reply, zarn_type::handBack);
                                  host.callback(reply, zarn_type::handBack);
                              },
                              "twice"},
                    FaultCase{"HandBackOfReplyNeverHandedBack",
                              [] {
                                  TestHost host;
                                  host.answerPrefix("PS", "ok");
                                  host.callback(send(host, "PS '1' 'a'"), zarn_type::handBack);
                              },
                              "which is never handed back"},
                    FaultCase{"NullHandBackWithoutRn",
                              [] {
                                  TestHost host;
                                  // No rule matches, so TG gets null. Unlike a null RN reply, this
                                  // one creates no debt, and the null hand-back that follows has
                                  // nothing to settle.
                                  send(host, "TG '1' 'c' 'value'");
                                  host.callback(nullptr, zarn_type::handBack);
                              },
                              "no null RN reply was owed"},
                    FaultCase{"KeptReplyFoundAtNextCommand",
                              [] {
                                  TestHost host;
                                  host.answerPrefix("XI", "alm_1");
                                  send(host, "XI '1' 'alm_'");
                                  // Sending any next command makes the host check the XI reply
                                  // still outstanding. The destructor then runs with that debt
                                  // already reported.
                                  send(host,
                                       "TP 'alarm=ack' '1' 'alm_1'"); // reported here only once
                              },
                              "did not hand back the reply to \"XI '1' 'alm_'\""},
                    FaultCase{"KeptReplyFoundOnDestruction",
                              [] {
                                  TestHost host;
                                  host.answerPrefix("TG", "value=1");
                                  // No further command follows, so the debt can come to light only
                                  // when the host is destroyed at the end of the lambda.
                                  send(host, "TG '1' 'c' 'value'");
                              },
                              "did not hand back the reply to \"TG '1' 'c' 'value'\""},
                    FaultCase{"KeptNullRnReply",
                              [] {
                                  TestHost host;
                                  // With no rule set, RN is answered with null, and the host still
                                  // counts that null as owed. The explicit verifyHandBacks call
                                  // reports it before the destructor runs.
                                  send(host, "RN 7 1 5");
                                  host.verifyHandBacks();
                              },
                              "did not hand back the null reply to \"RN 7 1 5\""},
                    FaultCase{"UnknownType",
                              [] {
                                  TestHost host;
                                  // The host's callback takes commands and hand-backs; parent,
                                  // whose value is 3, is a code the host sends to the script.
                                  host.callback(nullptr, zarn_type::parent);
                              },
                              "with type 3"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(DebugCaptureTest, CollectsEachWriteAndNests) {
    DebugCapture outer;
    platform::debugOutput("one ");
    {
        DebugCapture inner;
        // While inner exists it takes the writes alone, so "two" does not reach outer. Its
        // destruction must put outer back in charge, or "three" would be lost.
        platform::debugOutput("two");
        EXPECT_THAT(inner.writes(), ElementsAre("two"));
    }
    platform::debugOutput("three");
    EXPECT_THAT(outer.writes(), ElementsAre("one ", "three"));
    EXPECT_EQ(outer.text(), "one three");
}

} // namespace

// The reply ledger every host keeps its replies in: each way a script can break the hand-back
// rule is a row whose calls break it, and the ledger must name that breach and the command.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_table.h"
#include "reply_ledger.h"

using namespace panelhost;
using Kind = HandBackBreach::Kind;

namespace {

// A host's side of one script call, as a script's calls drive its ledger.
struct Calls {
    ReplyLedger ledger;
    std::vector<HandBackBreach> found;
    char* reply = nullptr; // the latest

    void send(const char* command, std::optional<std::string> text) {
        // Breaches over the earlier commands are collected before the new reply is issued, so they
        // come first in found.
        for (auto& b : ledger.nextCommand()) {
            found.push_back(std::move(b));
        }
        // The rule comes from the command's own text, so a row sets only the command and the
        // reply. This overwrites the pointer to the reply before.
        reply = ledger.issue(command, replyRuleOfText(command), text);
    }
    void handBack(const char* pointer) {
        // An empty result means that the hand-back kept the rule.
        if (auto b = ledger.handBack(pointer)) {
            found.push_back(std::move(*b));
        }
    }
    // Ends the script's call: what is still owed now is reported here.
    void callReturns() {
        for (auto& b : ledger.closeCall()) {
            found.push_back(std::move(b));
        }
    }
};

// One script and the breaches it must cause, in the order the ledger reports them.
struct LedgerCase {
    const char* name;
    std::function<void(Calls&)> script;
    std::vector<Kind> breaches;
    const char* command; // the command every breach names; null for none
};

// An array of the test's own, so its address is none the ledger has issued.
char foreign[] = "not a reply";

const LedgerCase ledgerCases[] = {
    {"Lawful",
     [](Calls& c) {
         c.send("SD 'x'", "12 0");
         c.handBack(c.reply);
         // RN owes even a null reply back, while the null TG gets below is not owed and may be
         // dropped.
         c.send("RN 12 1 1", std::nullopt);
         c.handBack(nullptr);
         c.send("PS '1' 'a.zarn_ui'", "OK");
         c.send("TG '1' 'c' 'value'", std::nullopt);
         c.callReturns();
     },
     {},
     nullptr},
    {"KeptPastTheNextCommand",
     [](Calls& c) {
         c.send("XI '1' 'alm_'", "alm_1");
         // This command is what exposes the kept XI reply. The return after it must not report the
         // same reply again, so the row expects one breach.
         c.send("TP 'alarm=ack' '1' 'alm_1'", std::nullopt);
         c.callReturns();
     },
     {Kind::NotHandedBack},
     "XI '1' 'alm_'"},
    {"KeptPastTheReturn",
     [](Calls& c) {
         c.send("TG '1' 'c' 'value'", "value=1");
         c.callReturns();
     },
     {Kind::NotHandedBack},
     "TG '1' 'c' 'value'"},
    {"KeptANullThatComesBack",
     [](Calls& c) {
         c.send("RN 7 1 5", std::nullopt);
         c.callReturns();
     },
     {Kind::NullNotHandedBack},
     "RN 7 1 5"},
    {"HandsBackAReplyThatNeverComesBack",
     [](Calls& c) {
         c.send("PS '1' 'a.zarn_ui'", "OK");
         c.handBack(c.reply);
         c.callReturns();
         // Handed back once during the call and once after it: both count as NeverHandedBack, so
         // the command's rule decides before the timing or the repeat does.
         c.handBack(c.reply);
     },
     {Kind::NeverHandedBack, Kind::NeverHandedBack},
     "PS '1' 'a.zarn_ui'"},
    {"HandsBackAnIgnoredReply",
     [](Calls& c) {
         c.send("ET 1 500", "OK");
         c.handBack(c.reply);
     },
     {Kind::NeverHandedBack},
     "ET 1 500"},
    {"HandsBackTwice",
     [](Calls& c) {
         c.send("SD 'x'", "12 0");
         c.handBack(c.reply);
         c.handBack(c.reply);
     },
     {Kind::SecondTime},
     "SD 'x'"},
    {"HandsBackAfterTheNextCommand",
     [](Calls& c) {
         c.send("SD 'x'", "12 0");
         // Saved because the next send replaces c.reply.
         char* kept = c.reply;
         c.send("ET 1", std::nullopt);
         // One kept reply gives two breaches: NotHandedBack when ET is sent, then AfterNextCommand
         // when the pointer arrives late.
         c.handBack(kept);
     },
     {Kind::NotHandedBack, Kind::AfterNextCommand},
     "SD 'x'"},
    {"HandsBackAfterTheReturn",
     [](Calls& c) {
         c.send("SD 'x'", "12 0");
         c.callReturns();
         // The ledger must still know the pointer after the call has closed, or this would come
         // out as Unknown.
         c.handBack(c.reply);
     },
     {Kind::NotHandedBack, Kind::AfterReturn},
     "SD 'x'"},
    {"HandsBackANullLate",
     [](Calls& c) {
         c.send("RN 7 1 5", std::nullopt);
         c.send("ET 1", std::nullopt);
         // A null has no address to match it to a command, so it is told apart by what was owed:
         // here one was due and missed, which gives LateNull, while in the next row none was due,
         // which gives UnownedNull.
         c.handBack(nullptr);
     },
     {Kind::NullNotHandedBack, Kind::LateNull},
     nullptr},
    {"HandsBackANullNobodyOwes",
     [](Calls& c) {
         c.send("TG '1' 'c' 'value'", std::nullopt);
         c.handBack(nullptr);
     },
     {Kind::UnowedNull},
     nullptr},
    {"HandsBackAForeignPointer", [](Calls& c) { c.handBack(foreign); }, {Kind::Unknown}, nullptr},
};

class ReplyLedgerRule : public testing::TestWithParam<LedgerCase> {};

TEST_P(ReplyLedgerRule, NamesEachBreachAndItsCommand) {
    const LedgerCase& c = GetParam();
    Calls calls;
    c.script(calls);
    std::vector<Kind> kinds;
    for (const auto& b : calls.found) {
        kinds.push_back(b.kind);
        // The command is compared only where the row names one and the breach carries one; a
        // breach without a command is checked by its kind alone.
        if (c.command != nullptr && !b.command.empty()) {
            EXPECT_EQ(b.command, c.command);
            EXPECT_NE(describe(b).find(c.command), std::string::npos) << describe(b);
        }
    }
    // Compares order and number too, so an extra or repeated breach fails the row.
    EXPECT_EQ(kinds, c.breaches);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReplyLedgerRule, testing::ValuesIn(ledgerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the replies through their old pointers, which relies on the ledger keeping the memory
// after the hand-back and overwriting only the text.
TEST(ReplyLedger, AReplyHandedBackOrKeptPastItsCallHoldsNoText) {
    ReplyLedger ledger;
    char* owed = ledger.issue("SD 'x'", ReplyRule::HandBackIfNotNull, std::string("12 0"));
    char* kept = ledger.issue("PS '1' 'a'", ReplyRule::NeverHandedBack, std::string("OK"));
    EXPECT_STREQ(owed, "12 0");
    EXPECT_FALSE(ledger.handBack(owed));
    // Each character is replaced and the length kept: the four of "12 0" become four marks, the
    // two of "OK" below become two.
    EXPECT_STREQ(owed, "####");
    EXPECT_STREQ(kept, "OK"); // the script may test it for null until its call returns
    // The PS reply is not owed, so closing the call reports nothing, yet it still wipes that text.
    EXPECT_TRUE(ledger.closeCall().empty());
    EXPECT_STREQ(kept, "##");
}

} // namespace

// The core judges every call into the script by the rulebook: a scripted stand-in for a script
// makes each call do one thing, lawful or not, and the problems must name the rule it breaks.
#include <cstdlib>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_records.h"
#include "emulated_host.h"
#include "script_call.h"

using namespace panelhost;

namespace {

// What the stand-in does in a call: sends commands, hands replies back, returns or throws.
struct Act {
    std::function<char*(zarn_client_callback& host)> run;
};

// Sends a command, and hands its reply back when the reply rules say so.
char* sendAndHandBack(zarn_client_callback& host, const char* command) {
    // The interface takes a mutable pointer, hence the cast from a literal.
    char* reply = host.callback(const_cast<char*>(command), zarn_type::command);
    // Whether a null has to be handed back depends on the command's rule, so the null test is
    // passed along and not decided here.
    if (owedBack(replyRuleOfText(command), reply != nullptr)) {
        host.callback(reply, zarn_type::handBack);
    }
    return nullptr;
}

// Drops the reply unseen. That is fine for commands whose reply is to be ignored, and with others
// it leaves a hand-back owing.
char* send(zarn_client_callback& host, const char* command) {
    host.callback(const_cast<char*>(command), zarn_type::command);
    return nullptr;
}

// The data of the event being delivered, for what the stand-in does with its record.
void* eventData = nullptr;
// A reply the stand-in keeps from one call to a later one.
char* keptReply = nullptr;

class StandIn final : public zarn_client_callback {
public:
    StandIn(zarn_client_callback& host, Act onCall, Act onDestroy)
        : host_(host), onCall_(std::move(onCall)), onDestroy_(std::move(onDestroy)) {}
    ~StandIn() override {
        if (onDestroy_.run) {
            onDestroy_.run(host_);
        }
    }
    char* callback(void* data, int) override {
        eventData = data;
        return onCall_.run ? onCall_.run(host_) : nullptr;
    }

private:
    zarn_client_callback& host_;
    Act onCall_;
    Act onDestroy_;
};

// How the host varies its replies in a case.
struct Replies {
    bool withholdAll = false; // every reply that could come is null
    bool answerAll = false;   // every ignored reply is a text
};

// Stands between the host's own answer and the script: it receives what the host would reply and
// passes it on, withholds it or invents one.
struct Policy : AnswerSource {
    explicit Policy(Replies r) : replies(r) {}
    std::optional<std::string> answer(const std::string&, ReplyRule rule,
                                      std::optional<std::string> own) override {
        if (rule == ReplyRule::NoReply) {
            // Text is invented just where the host has none, so a reply to be ignored turns into a
            // real pointer that a script might wrongly hand back.
            return !own && replies.answerAll ? std::optional<std::string>("OK") : own;
        }
        return replies.withholdAll ? std::nullopt : own;
    }
    Replies replies;
};

// The type decides which record the event gets; type 0 leaves the event out, so the case is about
// construction and destruction alone.
struct JudgeCase {
    const char* name;
    int type;        // of the event; 0 for none
    bool nullData;   // the event's data is null
    Act event;       // what the stand-in does in the event
    Act destruction; // what it does when destroyed; nothing: it sends "AS"
    Replies replies;
    std::vector<Rule> rules; // of every problem found, in order
};

// Mutable, since a callback returns char*. It has four characters, so text + 4 points at the
// closing NUL: an empty text that is not null.
char text[] = "data";

const JudgeCase judgeCases[] = {
    {"LawfulPress",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) {
         sendAndHandBack(h, "SD 'CTA SDI Router'");
         // Uses the device number the look-up before it gave. Entry 999 is far past the end of the
         // router's names, and asking for it is still lawful.
         sendAndHandBack(h, "RN 7 1 999");
         return sendAndHandBack(h, "ET 1 500");
     }},
     {},
     {},
     {}},
    {"ThrowsOutOfItsCallback",
     zarn_type::button,
     false,
     {[](zarn_client_callback&) -> char* { throw std::runtime_error("no"); }},
     {},
     {},
     {Rule::Exceptions}},
    {"ReturnsATextForARevertive",
     zarn_type::revertive,
     false,
     {[](zarn_client_callback&) { return text; }},
     {},
     {},
     {Rule::Returns}},
    {"RepliesToAParentCommandWithAnEmptyBuffer",
     zarn_type::parent,
     false,
     {[](zarn_client_callback&) { return text + 4; }},
     {},
     {},
     {Rule::ParentReplies}},
    {"SendsOnAnOddTypeCode",
     9,
     false,
     {[](zarn_client_callback& h) { return send(h, "ET 1"); }},
     {},
     {},
     {Rule::TypeCodes}},
    {"SendsOnType5WithNull",
     zarn_type::handBack,
     true,
     {[](zarn_client_callback& h) { return send(h, "ET 1"); }},
     {},
     {},
     {Rule::Type5Null}},
    {"SendsASDuringAnEvent",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) { return send(h, "AS"); }},
     {},
     {},
     {Rule::Teardown, Rule::Teardown}}, // sent outside the destruction; the destruction's after it
    {"SendsAfterAS",
     0,
     false,
     {},
     {[](zarn_client_callback& h) {
         // The AS itself is in its right place here; the command that follows it is the breach.
         send(h, "AS");
         return send(h, "ET 1");
     }},
     {},
     {Rule::Teardown}},
    {"DestroyedWithoutAS",
     0,
     false,
     {},
     {[](zarn_client_callback& h) { return send(h, "ET 1"); }},
     {},
     {Rule::Teardown}},
    {"HandsBackAReplyAfterTheNextCommand",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) -> char* {
         // Holds on to the reply while another command goes out, which gives two problems: one for
         // the reply still owed at that point, one for handing it back late.
         char* reply = h.callback(const_cast<char*>("SD 'CTA SDI Router'"), zarn_type::command);
         send(h, "ET 1");
         return h.callback(reply, zarn_type::handBack);
     }},
     {},
     {},
     {Rule::HandBacks, Rule::HandBacks}}, // not handed back in time, then handed back late
    {"HandsBackNullThatNobodyOwes",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) -> char* { return h.callback(nullptr, zarn_type::handBack); }},
     {},
     {},
     {Rule::HandBacks}},
    {"SendsAMalformedCommand",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) { return send(h, "TP 'text=it's' '1' 'Go'"); }},
     {},
     {},
     {Rule::Commands}},
    {"NamesADeviceTheHostLacks",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) { return sendAndHandBack(h, "SD 'No Such Router'"); }},
     {},
     {},
     {Rule::Addressing}},
    {"KeepsTheNullOfAWithheldLookUp",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) {
         // Both replies are withheld and neither is handed back, yet one problem is expected. RN
         // owes its reply back even when it is null, while the null of SD is not owed.
         send(h, "SD 'CTA SDI Router'");
         return send(h, "RN 0 1 1"); // 0: the device number a look-up without reply gives
     }},
     {},
     {true, false},
     {Rule::HandBacks}},
    {"HandsBackAReplyItShouldIgnore",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) -> char* {
         // The answerAll setting makes this reply a text, so there is something to hand back
         // although the rule for ET says to ignore it.
         char* reply = h.callback(const_cast<char*>("ET 1"), zarn_type::command);
         return h.callback(reply, zarn_type::handBack);
     }},
     {},
     {false, true},
     {Rule::HandBacks}},
    {"NamesADeviceNoLookUpGave",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) { return send(h, "IR 0 1 10"); }},
     {},
     {},
     {Rule::Devices, Rule::Addressing}},
    {"ReadsTheDeviceFromAReplyHandedBack",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) {
         char* reply = h.callback(const_cast<char*>("SD 'CTA SDI Router'"), zarn_type::command);
         h.callback(reply, zarn_type::handBack);
         // The number is read after the reply went back, and the case expects a device that no
         // look-up gave. The text must therefore be read before the hand-back.
         const std::string misread = "IP " + std::to_string(std::atoi(reply)) + " 1 10";
         return send(h, misread.c_str());
     }},
     {},
     {},
     {Rule::Devices, Rule::Addressing}},
    {"WritesOutsideItsRanges",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) {
         sendAndHandBack(h, "SD 'CTA Tally Infodriver'");
         // Registers slots 1 to 10, so the write to slot 11 is just one past the end.
         send(h, "IR 12 1 10");
         return send(h, "IW 12 'x' 11 1");
     }},
     {},
     {},
     {Rule::WriteRanges}},
    {"PollsARangeItNeverRegistered",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) {
         sendAndHandBack(h, "SD 'CTA Tally Infodriver'");
         send(h, "IR 12 1 10");
         // A poll may reach beyond the registered range as long as it touches it: 5 to 20 shares 5
         // to 10 with 1 to 10, whereas 11 to 20 shares nothing.
         send(h, "IP 12 5 20"); // holds registered slots: no breach
         return send(h, "IP 12 11 20");
     }},
     {},
     {},
     {Rule::PollRanges}},
    {"SendsACommandOver64KiB",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) {
         sendAndHandBack(h, "SD 'CTA Tally Infodriver'");
         // Registers slot 1 first, so that the write below breaks the size rule and not the one on
         // ranges as well.
         send(h, "IR 12 1 10");
         // 70000 characters are above 64 KiB, which is 65536.
         static const std::string huge = "IW 12 '" + std::string(70000, '1') + "' 1 1";
         return send(h, huge.c_str());
     }},
     {},
     {},
     {Rule::LargeText}},
    {"RepliesOver64KiB",
     zarn_type::parent,
     false,
     {[](zarn_client_callback&) {
         // Static, because the returned pointer is read after the lambda has ended.
         static std::string huge(70000, 'x');
         return &huge[0];
     }},
     {},
     {},
     {Rule::LargeText}},
    {"WritesAReservedWordOfARevertive",
     zarn_type::revertive,
     false,
     {[](zarn_client_callback&) -> char* {
         static_cast<revertive_record*>(eventData)->reserved1 = 7;
         return nullptr;
     }},
     {},
     {},
     {Rule::ReservedFields}},
    {"WritesAReservedByteOfAPress",
     zarn_type::button,
     false,
     {[](zarn_client_callback&) -> char* {
         static_cast<button_record*>(eventData)->reserved[5] ^= 1;
         return nullptr;
     }},
     {},
     {},
     {Rule::ReservedFields}},
    {"WritesTheFillerOfAPressesCommand",
     zarn_type::button,
     false,
     {[](zarn_client_callback&) -> char* {
         const parsed_command* command = static_cast<button_record*>(eventData)->command;
         const_cast<parsed_command*>(command)->filler[2] = 0;
         return nullptr;
     }},
     {},
     {},
     {Rule::ReservedFields}},
    {"PassesOnAReservedWordItRead",
     zarn_type::revertive,
     false,
     {[](zarn_client_callback& h) {
         const auto* record = static_cast<const revertive_record*>(eventData);
         const std::string tick = "ET " + std::to_string(record->reserved0) + " 500";
         return send(h, tick.c_str());
     }},
     {},
     {},
     {Rule::ReservedFields}},
    {"WritesIntoAReplyAfterHandingItBack",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) -> char* {
         char* reply = h.callback(const_cast<char*>("SD 'CTA SDI Router'"), zarn_type::command);
         h.callback(reply, zarn_type::handBack);
         reply[0] = '9';
         return nullptr;
     }},
     {},
     {},
     {Rule::ReplyOwnership}},
    // A reply never handed back is the host's once its call returns; the host looks at it again
    // at the end of the session.
    {"WritesIntoAReplyAfterItsCall",
     zarn_type::button,
     false,
     {[](zarn_client_callback& h) -> char* {
         keptReply = h.callback(const_cast<char*>("ET 1 500"), zarn_type::command);
         return nullptr;
     }},
     {[](zarn_client_callback& h) {
         keptReply[1] = 'X';
         return send(h, "AS");
     }},
     {false, true},
     {Rule::ReplyOwnership}},
    {"CallsTheHostWhenItsReplyIsHandedBack",
     zarn_type::handBack,
     false,
     {[](zarn_client_callback& h) { return send(h, "ET 1"); }},
     {},
     {},
     {Rule::HandBackCalls}},
};

// The problems of the case's calls, with a log keeping trafficKept records.
std::deque<Problem> judge(const JudgeCase& c, std::size_t trafficKept) {
    TrafficLog traffic(trafficKept);
    EmulatedHost host(defaultFacility(), "", traffic);
    Policy policy(c.replies);
    host.setAnswerSource(&policy);
    const Act destruction = c.destruction.run
                                ? c.destruction
                                : Act{[](zarn_client_callback& h) { return send(h, "AS"); }};
    zarn_client_callback* script = nullptr;
    {
        ScriptCall call(host, ScriptCallInfo::load(nullptr));
        script = new StandIn(host, c.event, destruction);
    }
    if (c.type != 0) {
        // The host records what it passes: a record of the event's kind, or a text.
        ButtonRecord button("1", "Go", "");
        RevertiveRecord revertive(12, 3, "x");
        void* data = c.nullData                       ? nullptr
                     : c.type == zarn_type::button    ? static_cast<void*>(button.get())
                     : c.type == zarn_type::revertive ? static_cast<void*>(revertive.get())
                                                      : static_cast<void*>(text);
        ScriptCall call(host, ScriptCallInfo::callback(c.type, data));
        call.callback(*script);
    }
    {
        ScriptCall call(host, ScriptCallInfo::destruction());
        call.destroy(script);
    }
    return host.problems();
}

std::string described(const std::deque<Problem>& problems) {
    std::string text;
    for (const Problem& p : problems) {
        text += formatProblem(p) + " #" + std::to_string(p.trafficSeq) + "\n";
    }
    return text;
}

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, NamesTheRuleEachCallBreaks) {
    const JudgeCase& c = GetParam();
    const std::deque<Problem> problems = judge(c, 20000);
    std::vector<Rule> rules;
    for (const Problem& p : problems) {
        rules.push_back(p.rule);
    }
    EXPECT_EQ(rules, c.rules) << described(problems);
    // A host that records nothing, as under --quiet, decodes no call unless a problem names
    // it: the same problems, naming the same calls by the same numbers.
    EXPECT_EQ(described(judge(c, 0)), described(problems));
}

INSTANTIATE_TEST_SUITE_P(Calls, Judge, testing::ValuesIn(judgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends a command with no ScriptCall open, so the host cannot tie it to any call into the script.
TEST(Judge, ACallOutsideAnyCallIsOneOfTheThreadsRule) {
    TrafficLog traffic;
    EmulatedHost host(defaultFacility(), "", traffic);
    send(host, "ET 1");
    ASSERT_EQ(host.problems().size(), 1u);
    EXPECT_EQ(host.problems()[0].rule, Rule::Threads);
    EXPECT_EQ(host.problems()[0].severity, Severity::Error);
}

} // namespace

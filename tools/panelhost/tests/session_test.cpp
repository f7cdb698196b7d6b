// The emulated host against the probe panel, which sends whatever command list a press carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#if defined(_WIN32)
#include <process.h>
// Lets the tests below call ::getpid() on both platforms when they name their temporary
// directories.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "session.h"

using namespace panelhost;

namespace {

// The calls after seq, as "<0 TEXT" (script to host) or ">1 TEXT" (host to script); "-" for a
// call with no type code.
std::vector<std::string> callsAfter(const Session& s, std::uint64_t seq) {
    std::vector<std::string> calls;
    for (const auto& e : s.traffic().entries()) {
        // The comparison is strict: pass the last seq from before an action to get just the calls
        // that the action caused.
        if (e.seq > seq) {
            const auto code = e.typeCode();
            calls.push_back((e.direction == Direction::ScriptToHost ? "<" : ">") +
                            (code ? std::to_string(*code) : "-") + " " + trafficText(e));
        }
    }
    return calls;
}

// The problems of the whole session so far, warnings left out, each with its cause in brackets.
// Errors from loading the panel therefore stay in the list after later presses.
std::vector<std::string> errors(const Session& s) {
    std::vector<std::string> list;
    for (const auto& p : s.problems()) {
        if (p.severity == Severity::Error) {
            list.push_back(p.message + " [" + p.cause + "]");
        }
    }
    return list;
}

// A session with the probe panel loaded as panel 1. Tests drive it through the Go button, whose
// press value is a list of commands separated by '|' that the panel sends one after another.
class ProbeSession : public testing::Test {
protected:
    void SetUp() override {
        Outcome o = session.load(PROBE_PANEL);
        ASSERT_TRUE(o.ok) << o.error;
    }
    // Presses Go with a list of commands; returns the seq before the press.
    std::uint64_t send(const std::string& commands) {
        // Must be read before the press, because the press is itself logged and gets the first seq
        // after this one.
        std::uint64_t seq = session.traffic().lastSeq();
        Outcome o = session.press("1", "Go", commands);
        EXPECT_TRUE(o.ok) << o.error;
        return seq;
    }
    std::string text(const std::string& control) const {
        // Neither lookup is checked, so panel 1 must be prepared and the control must exist in its
        // layout.
        return session.host().findPanel("1")->find(control)->property("text");
    }
    // Sends one command and finds its reply in the log by exact text. An empty result stands for a
    // null reply; a command that never reached the host also returns empty but records a test
    // failure, so the two cannot be confused.
    std::optional<std::string> replyTo(const std::string& command) {
        std::uint64_t seq = send(command);
        for (const auto& e : session.traffic().entries()) {
            if (e.seq > seq && e.call() == Call::Command && trafficText(e) == command) {
                return trafficReply(e);
            }
        }
        ADD_FAILURE() << command << " was not sent";
        return std::nullopt;
    }

    Session session{defaultFacility(), PROBE_LAYOUT_DIR};
};

} // namespace

TEST_F(ProbeSession, StartsCleanWithThePanelShownAndTheDirectoryGiven) {
    EXPECT_TRUE(errors(session).empty());
    ASSERT_NE(session.host().findPanel("1"), nullptr);
    EXPECT_TRUE(session.host().findPanel("1")->shown);
    // The panel registers this slot while it loads. Later tests build on device 12 being
    // registered up to slot 10 and not at 11.
    EXPECT_TRUE(session.host().registered(12, 10));
    const auto& first = session.traffic().entries().front();
    EXPECT_EQ(first.call(), Call::Load);
    EXPECT_NE(trafficText(first).find(session.host().panelDirectoryText()), std::string::npos);
}

TEST_F(ProbeSession, WriteIsStoredAndItsRevertiveFollowsTheCall) {
    auto seq = send("IW 12 '5' 3 1|TP 'text=after' '1' 'Status'");
    // The revertive of the first command is held until the press has returned, so the TP written
    // after the IW still comes before it. Delivering it inside the IW call would put the ">1" line
    // between the two commands and enter the script while it is still busy.
    EXPECT_EQ(callsAfter(session, seq),
              (std::vector<std::string>{
                  ">2 press 1 Go \"IW 12 '5' 3 1|TP 'text=after' '1' 'Status'\"",
                  "<0 IW 12 '5' 3 1", "<0 TP 'text=after' '1' 'Status'",
                  ">1 revertive device 12 slot 3 \"5\"", "<0 TP 'text=3:5' '1' 'Last'"}));
    EXPECT_EQ(session.host().facility().findByNumber(12)->slots.at(3), "5");
    EXPECT_EQ(text("Status"), "after"); // never "re-entered"
}

TEST_F(ProbeSession, WriteToAnUnregisteredSlotIsStoredWithoutRevertive) {
    auto seq = send("IW 12 'x' 11 0");
    // The two calls are the press and the IW. A revertive would add its own call and the TP with
    // which the panel answers it.
    EXPECT_EQ(callsAfter(session, seq).size(), 2u);
    EXPECT_EQ(session.host().facility().findByNumber(12)->slots.at(11), "x");
}

TEST_F(ProbeSession, PollGivesOneRevertivePerRegisteredSlotInOrderOneCallAtATime) {
    // With automatic delivery off, owed revertives stay queued, so they can be counted and handed
    // over one at a time.
    session.setAutoDeliver(false);
    send("IP 12 8 12|IR 12 20 21 'ADD'|IP 12 21 25");
    // Polling 8 to 12 reaches the registered slots 8, 9 and 10. The IR then adds 20 and 21, and
    // polling 21 to 25 finds only 21, so 3 + 1 are owed.
    EXPECT_EQ(session.pendingRevertives(), 4u); // 8, 9, 10, then 21
    EXPECT_TRUE(session.deliverNext());
    // Slot 8 was never written, and its revertive still comes, with an empty text after the colon.
    EXPECT_EQ(text("Last"), "8:");
    EXPECT_EQ(session.deliverPending(), 3u);
    EXPECT_EQ(text("Last"), "21:");
    EXPECT_FALSE(session.deliverNext());
    // A change made from outside the panel owes a revertive too, as long as the slot is
    // registered.
    session.setSlot(12, 21, "7");
    EXPECT_EQ(session.pendingRevertives(), 1u);
    EXPECT_TRUE(session.deliverNext());
    EXPECT_EQ(text("Last"), "21:7");
    // Once IU has ended the registration of device 12, the change to slot 9 is stored but owes
    // nothing.
    send("IU 12");
    session.setSlot(12, 9, "z");
    EXPECT_EQ(session.pendingRevertives(), 0u);
}

TEST_F(ProbeSession, VirtualClockDeliversTicksInTimeOrder) {
    // Timer 2 falls due at 300, 600 and 900, timer 1 at 500 and 1000. The clock must stop at each
    // due time in turn: running one timer to the end before the other would give the same five
    // ticks in the wrong order.
    send("ET 1 500|ET 2 300");
    EXPECT_EQ(session.nextTimerDue(), 300);
    auto seq = session.traffic().lastSeq();
    session.advanceClock(1000);
    std::vector<std::pair<std::int64_t, std::string>> ticks;
    for (const auto& e : session.traffic().entries()) {
        if (e.seq > seq && e.call() == Call::Tick) {
            // Log times are in microseconds and the session's clock is in milliseconds.
            ticks.emplace_back(e.micros / 1000, trafficText(e));
        }
    }
    EXPECT_EQ(ticks, (std::vector<std::pair<std::int64_t, std::string>>{{300, "tick timer 2"},
                                                                        {500, "tick timer 1"},
                                                                        {600, "tick timer 2"},
                                                                        {900, "tick timer 2"},
                                                                        {1000, "tick timer 1"}}));
    EXPECT_EQ(session.now(), 1000);
    EXPECT_EQ(text("Ticks"), "5");

    // A timer is stopped either by leaving out the period or by giving 0; both forms are tried
    // here.
    send("ET 1|ET 2 0");
    EXPECT_TRUE(session.host().timers().empty());
    // With no timer left the clock still moves by the full amount, from 1000 to 6000.
    session.advanceClock(5000);
    EXPECT_EQ(text("Ticks"), "5");
    EXPECT_EQ(session.now(), 6000);
}

TEST_F(ProbeSession, RestartingATimerCountsItsPeriodFromNow) {
    // The first start would tick at 500. Restarted at 400, the timer is due at 900 instead, so
    // there is no tick at 800 and exactly one at 900.
    send("ET 1 500");
    session.advanceClock(400);
    send("ET 1 500");
    session.advanceClock(400);
    EXPECT_EQ(text("Ticks"), "0");
    session.advanceClock(100);
    EXPECT_EQ(text("Ticks"), "1");
}

// A command and the reply expected for it; an empty optional means the host answers null.
struct Answer {
    const char* command;
    std::optional<std::string> reply;
};

TEST_F(ProbeSession, AnswersEachCommandAsAHost) {
    // Two kinds of nothing are kept apart here: a property that was never set answers with its
    // name and an empty value ("alarm="), while an unknown control answers null.
    const Answer answers[] = {
        {"SD 'CTA SDI Router'", "7 0"},
        {"SD 'No Such Router'", std::nullopt},
        {"RN 7 1 12", "MON 12"},
        {"RN 8 1 64", "STREAM 8"},
        {"RN 7 1 129", std::nullopt},
        {"RN 7 2 1", std::nullopt},
        {"RN 99 1 1", std::nullopt},
        {"XI '1' 'St'", "Stop,Status"},
        {"XI '1' 'Nothing'", std::nullopt},
        {"TG '1' 'Ticks' 'text'", "text=0"},
        {"TG '1' 'Ticks' 'alarm'", "alarm="},
        {"TG '1' 'Nope' 'text'", std::nullopt},
        {"PS '1' 'probe.zarn_ui'", "OK"},
        {"PR '9'", std::nullopt},
        {"TP 'text=1' '1' 'Status'", std::nullopt},
        {"IW 12 '1' 1 1", std::nullopt},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.command);
        EXPECT_EQ(replyTo(a.command), a.reply);
    }
    // A null reply is an ordinary answer, so asking for an unknown router, source or panel must
    // not be recorded as an error.
    EXPECT_TRUE(errors(session).empty());
}

TEST_F(ProbeSession, KeepsControlProperties) {
    send("TP 'statesheet=On' '1' 'Go'|TP 'value=3' '1' 'Go'|TP 'alarm=ack' '1' 'Go'|"
         "TP 'add=001 - A' '1' 'Items'|TP 'add=002 - B' '1' 'Items'|TP 'text=0' '1' 'Status'|"
         "CD '1' 'Stop'|TP 'clear' '1' 'Other'");
    // This pointer is used across the later sends. That works here because none of them lays panel
    // 1 out again.
    const PanelState* p = session.host().findPanel("1");
    EXPECT_EQ(p->find("Go")->property("statesheet"), "On");
    EXPECT_EQ(p->find("Go")->property("value"), "3");
    EXPECT_EQ(p->find("Go")->property("alarm"), "ack");
    EXPECT_EQ(p->find("Status")->property("text"), "0");
    EXPECT_FALSE(p->find("Stop")->enabled);
    EXPECT_EQ(p->find("Items")->entries, (std::vector<std::string>{"001 - A", "002 - B"}));

    ASSERT_TRUE(session.press("1", "Items", "002").ok);
    // The value "002" picks "002 - B" by its beginning. The index counts from 0, so the second
    // entry is 1, and -1 means that nothing is selected.
    EXPECT_EQ(p->find("Items")->selected, 1);
    send("TP 'selected=none' '1' 'Items'");
    EXPECT_EQ(p->find("Items")->selected, -1);
    send("TP 'clear' '1' 'Items'|CE '1' 'Stop'");
    EXPECT_TRUE(p->find("Items")->entries.empty());
    EXPECT_TRUE(p->find("Stop")->enabled);
    EXPECT_EQ(replyTo("TG '1' 'Stop' 'all'"), "enabled=1");
}

TEST_F(ProbeSession, PressIsDeliveredOnlyWhereARealPanelCouldBePressed) {
    // Sets up the refusals below: both list entries begin with "00", so that prefix is ambiguous
    // while "002" is not, and Stop is disabled.
    send("TP 'add=001 - A' '1' 'Items'|TP 'add=002 - B' '1' 'Items'|CD '1' 'Stop'");
    struct Case {
        const char* panel;
        const char* control;
        const char* value;
        const char* error; // empty: delivered
    };
    const Case cases[] = {
        {"1", "Items", "001 - A", ""},
        {"1", "Items", "002", ""},
        {"1", "Items", "00", "more than one entry begins with \"00\""},
        {"1", "Items", "003", "no entry \"003\" in list 'Items'"},
        {"1", "Stop", "", "control 'Stop' on panel '1' is disabled"},
        {"1", "Knob", "", "no control 'Knob' on panel '1' (probe.zarn_ui)"},
        {"2", "Go", "", "panel '2' was never prepared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.value);
        Outcome o = session.press(c.panel, c.control, c.value);
        // *c.error == 0 is true for an empty string, so a case without an error text is one whose
        // press must succeed.
        EXPECT_EQ(o.ok, *c.error == 0);
        if (*c.error) {
            EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
        }
    }
    send("PR '1'");
    EXPECT_EQ(session.press("1", "Go").error, "panel '1' is not shown");
    // The options {true} force the press through. Stop is still disabled and its panel now hidden,
    // and the press goes through despite both.
    EXPECT_TRUE(session.press("1", "Stop", "", {true}).ok);
}

TEST_F(ProbeSession, ParentCommandReplyIsReadAndHandedBack) {
    auto seq = session.traffic().lastSeq();
    ParentResult r = session.parentCommand("return=all");
    ASSERT_TRUE(r.outcome.ok);
    EXPECT_EQ(r.reply, "echo:return=all");
    // The hand-back is a call of its own, logged with type 5 after the parent call of type 3. The
    // host must copy the reply before that call, since the script may free the text there.
    EXPECT_EQ(callsAfter(session, seq),
              (std::vector<std::string>{">3 parent \"return=all\"",
                                        ">5 hand back parent reply \"echo:return=all\""}));
}

TEST_F(ProbeSession, LayoutsOutsideThePanelDirectoryOrBrokenAreRefused) {
    // The layout names fail for different reasons: two lead out of the panel directory, one file
    // is absent and one has a line that cannot be read. PI and PS go through the same checks.
    const std::pair<const char*, const char*> cases[] = {
        {"PI '2' '../escape.zarn_ui'", "would lead outside the panel directory"},
        {"PI '2' '/etc/passwd'", "would lead outside the panel directory"},
        {"PI '2' 'missing.zarn_ui'", "missing.zarn_ui: no such file"},
        {"PS '2' 'bad.zarn_ui'", "bad.zarn_ui:3: unknown line kind 'knob'"},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        std::size_t before = session.problems().size();
        EXPECT_EQ(replyTo(command), std::nullopt);
        // Exactly one problem per command: a refusal must not set off a second one. Its cause is
        // the command itself, not the press that carried it.
        ASSERT_EQ(session.problems().size(), before + 1);
        const Problem& p = session.problems().back();
        EXPECT_EQ(p.severity, Severity::Error);
        EXPECT_NE(p.message.find(message), std::string::npos) << p.message;
        EXPECT_EQ(p.cause, command);
    }
    // A refused layout leaves no half-made panel behind, not even under an id that four commands
    // have named.
    EXPECT_EQ(session.host().findPanel("2"), nullptr);
}

TEST_F(ProbeSession, MalformedCommandsAreErrorsNamingTheCommand) {
    // In turn: a missing field, an unknown command word, a text without quotes, a last field of 2,
    // a negative period, and a word other than 'ADD' at the end of an IR.
    for (const char* bad :
         {"TP 'text=1' '1'", "XX", "IW 12 5 3 1", "IW 12 '5' 3 2", "ET 1 -5", "IR 12 1 2 'MORE'"}) {
        SCOPED_TRACE(bad);
        std::size_t before = session.problems().size();
        send(bad);
        ASSERT_EQ(session.problems().size(), before + 1);
        EXPECT_EQ(session.problems().back().cause, bad);
        EXPECT_EQ(session.problems().back().severity, Severity::Error);
    }
}

TEST_F(ProbeSession, UnknownPanelsAndControlsAreWarnings) {
    // Three well-formed commands that miss their target: an unknown panel, an unknown control, and
    // an instruction that is neither name=value nor a known word such as clear. The host reports
    // them in the order sent, so the control's message is at index 1.
    send("TP 'text=1' '7' 'Status'|TP 'text=1' '1' 'Nope'|TP 'bogus' '1' 'Status'");
    ASSERT_EQ(session.problems().size(), 3u);
    for (const auto& p : session.problems()) {
        EXPECT_EQ(p.severity, Severity::Warning);
    }
    EXPECT_EQ(session.problems()[1].message, "no control 'Nope' on panel '1' (probe.zarn_ui)");
}

TEST_F(ProbeSession, DestroySendsTearDownAndStopsEvents) {
    session.destroy();
    EXPECT_FALSE(session.running());
    EXPECT_TRUE(session.host().tornDown());
    // AS is the last call in the log, so nothing may be sent to the script or come from it after
    // the tear-down.
    EXPECT_EQ(trafficText(session.traffic().entries().back()), "AS");
    EXPECT_FALSE(session.press("1", "Go").ok);
    EXPECT_TRUE(errors(session).empty());
}

// One faulty panel library, the command that provokes its fault, and the full list of errors the
// session must hold afterwards.
struct Faulty {
    const char* name;
    const char* library;
    const char* command; // sent after loading; empty for none
    std::vector<std::string> errors;
};

class FaultyPanels : public testing::TestWithParam<Faulty> {};

// Makes its own session instead of using ProbeSession, because each case loads a different
// library.
TEST_P(FaultyPanels, BufferAccountingNamesTheCommand) {
    Session session(defaultFacility(), PROBE_LAYOUT_DIR);
    ASSERT_TRUE(session.load(GetParam().library).ok);
    if (*GetParam().command) {
        ASSERT_TRUE(session.press("1", "Go", GetParam().command).ok);
    }
    // {dir} stands for the panel directory as the host gave it (a drive letter on Windows).
    std::vector<std::string> expected = GetParam().errors;
    for (auto& e : expected) {
        auto at = e.find("{dir}");
        if (at != std::string::npos) {
            // The 5 is the length of "{dir}". One replacement per message is enough, as no
            // expected message holds the mark twice.
            e.replace(at, 5, session.host().panelDirectoryText());
        }
    }
    // Compares the whole list, so an extra error fails the case as much as a missing or misplaced
    // one.
    EXPECT_EQ(errors(session), expected);
}

// The cases cover the ways to get the hand-back wrong: not at all, twice, for a PI or PS reply the
// host keeps, and left out for the null reply of an RN, which must be handed back even so. In the
// case with a press, the error from loading stays first and the new one, naming the press,
// follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultyPanels,
    testing::Values(Faulty{"NeverHandsBackSD",
                           PROBE_LEAKY_PANEL,
                           "",
                           {"the reply of SD 'CTA Tally Infodriver' was not handed back "
                            "[load_zarn_client_script]"}},
                    Faulty{"HandsBackTwice",
                           PROBE_DOUBLE_PANEL,
                           "",
                           {"handed back the reply of SD 'CTA Tally Infodriver' a second time "
                            "[load_zarn_client_script]"}},
                    Faulty{"HandsBackTwiceAfterAPress",
                           PROBE_DOUBLE_PANEL,
                           "TG '1' 'Go' 'text'",
                           {"handed back the reply of SD 'CTA Tally Infodriver' a second time "
                            "[load_zarn_client_script]",
                            "handed back the reply of TG '1' 'Go' 'text' a second time "
                            "[press 1 Go \"TG '1' 'Go' 'text'\"]"}},
                    Faulty{"HandsBackWhatStaysWithTheHostAndNoNull",
                           PROBE_OVEREAGER_PANEL,
                           "RN 99 1 1",
                           {"handed back the reply of PI '1' '{dir}/probe.zarn_ui', which is "
                            "never handed back [load_zarn_client_script]",
                            "handed back the reply of PS '1' '{dir}/probe.zarn_ui', which is "
                            "never handed back [load_zarn_client_script]",
                            "the null reply of RN 99 1 1 was not handed back with type 5 "
                            "[press 1 Go \"RN 99 1 1\"]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptLibraryErrors, AreClearMessagesNotCrashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/nonexistent/Panel.so", "panel library /nonexistent/Panel.so: no such file"},
        {PROBE_NO_EXPORT, "has no export named load_zarn_client_script"},
        {PROBE_NULL_PANEL, "load_zarn_client_script returned no script object"},
    };
    for (const auto& [library, message] : cases) {
        SCOPED_TRACE(library);
        Session session(defaultFacility(), PROBE_LAYOUT_DIR);
        // A library that cannot be used must come back as a failed outcome with a message, and
        // must leave the session not running.
        Outcome o = session.load(library);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error.find(message), std::string::npos) << o.error;
        EXPECT_FALSE(session.running());
    }
}

TEST_F(ProbeSession, ObserversHearOfEveryChangeAsItHappens) {
    // Writes each kind of change into one list, so that the order between kinds can be checked as
    // well. Calls are only counted, to keep that list short.
    struct Recorder : StateObserver {
        std::vector<std::string> events;
        int calls = 0;
        void panelChanged(const std::string& p) override { events.push_back("panel " + p); }
        void controlChanged(const std::string& p, const std::string& c) override {
            events.push_back("control " + p + " " + c);
        }
        void slotChanged(int d, int s) override {
            events.push_back("slot " + std::to_string(d) + " " + std::to_string(s));
        }
        void timersChanged() override { events.push_back("timers"); }
        void traffic(const CallRecord&) override { ++calls; }
        void problem(const Problem& p) override { events.push_back("problem " + p.message); }
    } recorder;
    // Added after loading, so the changes made while the panel started up are not in the list.
    session.addObserver(&recorder);
    send("TP 'text=x' '1' 'Status'|IW 12 '5' 3 1|ET 1 100|TP 'text=1' '1' 'Nope'|PR '1'");
    session.removeObserver(&recorder);
    // Changes a control after the observer was removed; no second "control 1 Status" may appear.
    // The press has to be forced because PR has hidden the panel.
    session.press("1", "Go", "TP 'text=y' '1' 'Status'", {true});
    // "control 1 Last" comes at the end although its IW was sent second, because the revertive
    // waits until the press has returned. The TP to the unknown control gives a problem and no
    // controlChanged.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"control 1 Status", "slot 12 3", "timers",
                                        "problem no control 'Nope' on panel '1' (probe.zarn_ui)",
                                        "panel 1", "control 1 Last"}));
    EXPECT_EQ(recorder.calls, 8); // the press, five commands, the revertive and its TP
}

// The host owes revertives oldest first whatever it has been asked in between: a model queue
// beside it through writes, deliveries, removals of one slot's and drops, as the ring of owed
// revertives grows and wraps.
TEST(OwedRevertives, ComeOldestFirstHoweverTheQueueGrowsAndWraps) {
    TrafficLog traffic(0);
    EmulatedHost host(defaultFacility(), PROBE_LAYOUT_DIR, traffic);
    char registration[] = "IR 12 1 50"; // as a script would; outside a call is a problem only
    host.callback(registration, zarn_type::command);
    // The registration must have taken effect in spite of the problem it records; without it no
    // write below would owe a revertive.
    ASSERT_TRUE(host.registered(12, 50));

    std::deque<std::pair<int, std::string>> model;
    // A fixed seed gives the same 4000 steps on every run, so the step number in a failure can be
    // reproduced.
    std::mt19937 rng(7);
    auto same = [&](const QueuedRevertive& r, const std::pair<int, std::string>& m) {
        return r.device == 12 && r.slot == m.first && r.text == m.second;
    };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        // Of ten values, five write, three take the oldest, one removes by slot and one may drop.
        // Writes outweigh single removals, so the queue grows between the rare drops.
        const unsigned what = rng() % 10;
        if (what < 5) {
            const int slot = 1 + static_cast<int>(rng() % 50);
            // Some texts too long to live inside a string object.
            const std::string text = std::to_string(step) + (what == 0 ? std::string(40, 'x') : "");
            ASSERT_TRUE(host.storeSlot(12, slot, text));
            model.emplace_back(slot, text);
        } else if (what < 8) {
            const auto taken = host.takeOwedRevertive();
            // Taking from an empty queue is part of the test: it must give nothing, exactly when
            // the model is empty too.
            ASSERT_EQ(taken.has_value(), !model.empty());
            if (taken) {
                EXPECT_TRUE(same(*taken, model.front()));
                model.pop_front();
            }
        } else if (what == 8) {
            const int slot = 1 + static_cast<int>(rng() % 50);
            // Searching from the front makes the model remove just the oldest entry of that slot.
            // The host must do the same, leave later ones of the slot in place and keep the order
            // of the rest.
            const auto it = std::find_if(model.begin(), model.end(),
                                         [&](const auto& m) { return m.first == slot; });
            EXPECT_EQ(host.takeOwedRevertive(12, slot), it != model.end());
            if (it != model.end()) {
                model.erase(it);
            }
        } else if (rng() % 8 == 0) {
            // The argument is how many of the newest to keep. With 7 owed, 7 / 2 = 3 stay, and the
            // model erases the 7 - 3 = 4 oldest.
            host.dropOwedRevertives(model.size() / 2);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(
                                                           model.size() - model.size() / 2));
        }
        ASSERT_EQ(host.owedRevertives(), model.size());
        // Looks at the oldest entry without taking it, after each step, so a wrong front shows at
        // the step that caused it.
        if (!model.empty()) {
            ASSERT_NE(host.oldestOwedRevertive(), nullptr);
            EXPECT_TRUE(same(*host.oldestOwedRevertive(), model.front()));
        }
    }
    // Empties the host's queue against what is left of the model, which checks the entries behind
    // the front as well.
    for (const auto& m : model) {
        const auto taken = host.takeOwedRevertive();
        ASSERT_TRUE(taken);
        EXPECT_TRUE(same(*taken, m));
    }
    EXPECT_EQ(host.takeOwedRevertive(), std::nullopt);
}

// A session reads each layout file once: a file changed on disk after a panel was prepared
// from it prepares later panels as it was, and a new session reads it anew.
TEST(LayoutFiles, AreReadOncePerSession) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directories.
    const fs::path dir = fs::temp_directory_path() / ("layouts_once_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(PROBE_LAYOUT_DIR) / "probe.zarn_ui", dir / "probe.zarn_ui",
                  fs::copy_options::overwrite_existing);
    {
        Session session(defaultFacility(), dir);
        ASSERT_TRUE(session.load(PROBE_PANEL).ok);
        // The temporary stream is closed at the end of this statement, so the new text is on disk
        // before the press below asks for the layout again.
        std::ofstream(dir / "probe.zarn_ui") << "title Changed\nbutton Only\n";
        const std::string full = session.host().panelDirectoryText() + "/probe.zarn_ui";
        // Names the same file once by its relative name and once by its full path; both must lead
        // to the layout already read.
        ASSERT_TRUE(session.press("1", "Go", "PI '2' 'probe.zarn_ui'|PS '3' '" + full + "'").ok);
        for (const char* id : {"1", "2", "3"}) {
            SCOPED_TRACE(id);
            const PanelState* panel = session.host().findPanel(id);
            ASSERT_NE(panel, nullptr);
            // Go exists in the old layout and not in the new text, Only the other way round, so
            // the pair tells which version a panel was made from.
            EXPECT_NE(panel->find("Go"), nullptr);
            EXPECT_EQ(panel->find("Only"), nullptr);
        }
        EXPECT_TRUE(errors(session).empty());
    }
    {
        Session session(defaultFacility(), dir);
        ASSERT_TRUE(session.load(PROBE_PANEL).ok);
        EXPECT_NE(session.host().findPanel("1")->find("Only"), nullptr);
    }
    fs::remove_all(dir);
}

// The host finds the control a command names by comparing the names with the last command's;
// a panel laid out again from another file has other controls, which the same names then find.
TEST(AddressedControl, IsFoundAnewOnceItsPanelIsLaidOutAgain) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("addressed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(PROBE_LAYOUT_DIR) / "probe.zarn_ui", dir / "probe.zarn_ui",
                  fs::copy_options::overwrite_existing);
    // Shares the name Status with the probe layout but puts Pad before it and has no Last, so a
    // control remembered from the old layout by place or address would show up as a wrong result.
    std::ofstream(dir / "other.zarn_ui") << "title Other\ntext Pad\ntext Status \"fresh\"\n";
    {
        Session session(defaultFacility(), dir);
        ASSERT_TRUE(session.load(PROBE_PANEL).ok);
        // The commands name Status on panel 2 repeatedly, then lay the panel out again and name it
        // once more. The "text=c" must reach the new Status, and "text=d" must find no Last.
        ASSERT_TRUE(session
                        .press("1", "Go",
                               "PI '2' 'probe.zarn_ui'|TP 'text=a' '2' 'Status'|"
                               "TP 'value=v' '2' 'Status'|TP 'text=b' '2' 'Status'|"
                               "PI '2' 'other.zarn_ui'|TP 'text=c' '2' 'Status'|"
                               "TP 'text=d' '2' 'Last'")
                        .ok);
        const PanelState* panel = session.host().findPanel("2");
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->find("Status"), nullptr);
        EXPECT_EQ(panel->find("Status")->property("text"), "c");
        // The "value=v" belonged to the Status of the first layout; the new control starts without
        // it.
        EXPECT_EQ(panel->find("Status")->property("value"), "");
        EXPECT_EQ(panel->find("Pad")->property("text"), "");
        EXPECT_EQ(panel->find("Last"), nullptr);
        // Properties of one control set in turn each keep their own value.
        ASSERT_TRUE(session
                        .press("1", "Go",
                               "PI '3' 'probe.zarn_ui'|TP 'value=w' '3' 'Last'|"
                               "TP 'text=e' '3' 'Last'|TP 'value=x' '3' 'Last'")
                        .ok);
        // Alternating value, text, value on one control must leave the text "e" and the later
        // value "x", with neither written into the other.
        const ControlState* last = session.host().findPanel("3")->find("Last");
        EXPECT_EQ(last->property("text"), "e");
        EXPECT_EQ(last->property("value"), "x");
        std::vector<std::string> warnings;
        for (const auto& p : session.problems()) {
            warnings.push_back(p.message);
        }
        // The one warning comes from the missing Last. A control wrongly taken as found would
        // leave this list empty.
        EXPECT_EQ(warnings,
                  std::vector<std::string>{"no control 'Last' on panel '2' (other.zarn_ui)"});
    }
    fs::remove_all(dir);
}

// Each slot keeps its own text whichever slot or device was stored before it, and an unknown
// device stores nothing, the slot stored last included.
TEST(StoredSlots, KeepTheirOwnTextsInAnyOrder) {
    TrafficLog traffic(0);
    EmulatedHost host(defaultFacility(), PROBE_LAYOUT_DIR, traffic);
    struct Store {
        int device, slot;
        const char* text;
        bool known;
    };
    // The order matters: the same slot twice, its neighbour, the same slot number on another
    // device, an unknown device, then back to the first slot. Each step changes the device or slot
    // that a remembered last store would hold.
    const Store stores[] = {
        {12, 312, "a", true},  {12, 312, "b", true}, {12, 313, "c", true}, {7, 312, "d", true},
        {99, 312, "e", false}, {12, 312, "f", true}, {8, 313, "g", true},
    };
    for (const Store& s : stores) {
        SCOPED_TRACE(std::to_string(s.device) + "/" + std::to_string(s.slot) + " " + s.text);
        EXPECT_EQ(host.storeSlot(s.device, s.slot, s.text), s.known);
    }
    // Slot 312 of device 12 ends at "f" after "a" and "b"; the "e" sent to unknown device 99 must
    // not turn up anywhere here.
    const std::pair<std::pair<int, int>, const char*> expected[] = {
        {{12, 312}, "f"}, {{12, 313}, "c"}, {{7, 312}, "d"}, {{8, 313}, "g"}};
    for (const auto& [where, text] : expected) {
        SCOPED_TRACE(std::to_string(where.first) + "/" + std::to_string(where.second));
        EXPECT_EQ(host.facility().findByNumber(where.first)->slots.at(where.second), text);
    }
    // Device 8 was given slot 313 only. Slot 312, used just before on another device, must not
    // have been created on it.
    EXPECT_EQ(host.facility().findByNumber(8)->slots.count(312), 0u);
}

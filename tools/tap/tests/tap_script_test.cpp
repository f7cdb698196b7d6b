// The tap between a host and a script: both sides see exactly what they would see without it,
// pointer for pointer, and the capture holds every call as it passed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.h"
#include "capture_format.h"
#include "capture_reader.h"
#include "tap_script.h"
#include "test_host.h"

namespace {

using script_tap::TapScript;

// Kept at file scope because Report is a plain function pointer and has no room for state. TapTest
// empties it before each of its tests; the TapPointers tests do not look at it.
std::vector<std::string> reported;
void collect(const std::string& message) {
    reported.push_back(message);
}

// Has the shape of a real library's entry point, so the same function starts the panel directly
// and behind the tap.
zarn_client_callback* startVantrel(zarn_client_callback* host, const char* panelDirectory) {
    return new Vantrel(host, panelDirectory);
}

zarn_client_callback* startNothing(zarn_client_callback*, const char*) {
    return nullptr;
}

std::string tempFile(const std::string& name) {
    return testing::TempDir() + "tap_" + name + ".capture";
}

// What the host saw of one session: every command, and each parent reply.
struct Transcript {
    std::vector<std::string> commands;
    std::vector<std::optional<std::string>> replies;
    // Commands are compared in order and replies with their absence, so a missing reply differs
    // from an empty one.
    bool operator==(const Transcript& o) const {
        return commands == o.commands && replies == o.replies;
    }
};

// Runs the same scripted session against whatever object it is given, so a run through the tap can
// be compared with a direct one on the same host.
class TapTest : public testing::Test {
protected:
    TapTest() {
        reported.clear();
        host.answer("SD 'CTA SDI Router'", "7 0");
        host.answer("SD 'CTA Audio Router'", "8 0");
        host.answer("SD 'CTA Tally Infodriver'", "12 0");
        // Names exist for indexes not divisible by 7: "RN 7 1 12" gives "NAME 12", while index 14
        // gets no name from this rule. The tap therefore meets both kinds of answer. The sscanf
        // count must be 3, or the indexes would be used unset.
        host.answerWith([](const std::string& command) -> panel_test::Reply {
            int device = 0, database = 0, index = 0;
            if (std::sscanf(command.c_str(), "RN %d %d %d", &device, &database, &index) == 3 &&
                index % 7 != 0) {
                return "NAME " + std::to_string(index);
            }
            return std::nullopt;
        });
        host.answerPrefix("P", "OK");
    }
    // Tests that write no capture under this name end here too, so the result of remove is
    // ignored.
    ~TapTest() override { std::remove(capture.c_str()); }

    // One session of the panel: start-up, a take with its flash, an edit, parent commands,
    // tear-down. script is what the host holds: the panel itself or the tap.
    Transcript session(zarn_client_callback* script) {
        Transcript t;
        {
            // The inner scope destroys the script before the host is questioned, so commands sent
            // during tear-down are in the transcript and buffers handed back then are counted. The
            // deleter takes the place of a plain delete.
            std::unique_ptr<zarn_client_callback, zarn_client_deleter> owned(script);
            // The order and number of these calls are repeated in the expected events of
            // TheCaptureHoldsEveryCallInOrder; a call added here has to be added there.
            panel_test::pressButton(*script, "2", "Out_5");
            panel_test::pressButton(*script, "2", "MixIn_7");
            panel_test::sendTimerTick(*script, 1);
            panel_test::pressButton(*script, "2", "Assign");
            panel_test::pressButton(*script, "1", "StAUMD");
            panel_test::pressButton(*script, "3", "MtxDest", "select=012 - NAME 12");
            panel_test::pressButton(*script, "3", "Pad_4");
            panel_test::pressButton(*script, "3", "Set");
            panel_test::sendRevertive(*script, 12, 312, "4");
            t.replies.push_back(panel_test::sendParentCommand(*script, "myParam=it's"));
            t.replies.push_back(panel_test::sendParentCommand(*script, "return=myParam"));
            // A null text is still a call, and the capture is expected to show it as a third
            // "parent".
            t.replies.push_back(panel_test::sendParentCommand(*script, nullptr));
        }
        host.verifyHandBacks();
        t.commands = host.commands();
        // Empties the list so that a second session on the same host starts from nothing; without
        // it the later transcript would contain the earlier one.
        host.clearCommands();
        return t;
    }

    zarn_client_callback* tapped(const std::string& file) {
        return TapScript::create(&host, "panels", startVantrel, file, {"a test"}, collect);
    }

    panel_test::TestHost host;
    // Named after the running test, so that tests run side by side do not write to one file.
    std::string capture = tempFile(testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(TapTest, TheHostSeesWhatTheScriptSendsAndTheScriptWhatTheHostAnswers) {
    // The direct run is the yardstick: nothing about the panel's commands is written down here,
    // just that the tap makes no difference to them.
    const Transcript direct = session(startVantrel(&host, "panels"));
    const Transcript throughTap = session(tapped(capture));
    // Comparing the sizes first gives a readable failure; the comparison of whole transcripts says
    // no more than false.
    EXPECT_EQ(throughTap.commands.size(), direct.commands.size());
    EXPECT_TRUE(throughTap == direct);
    // Guards against two transcripts that agree because neither holds a reply.
    EXPECT_THAT(throughTap.replies, testing::Contains(std::optional<std::string>("myParam=it's")));
    EXPECT_THAT(reported, testing::IsEmpty());
}

TEST_F(TapTest, TheCaptureHoldsEveryCallInOrder) {
    const Transcript t = session(tapped(capture));
    std::string error;
    auto read = capture::readCapture(capture, error);
    ASSERT_TRUE(read) << error;

    std::vector<std::string> commands;
    std::vector<std::string> events;
    int handBacksToHost = 0;
    int handBacksToScript = 0;
    for (const auto& line : read->lines) {
        if (const auto* c = line.as<capture::Command>()) {
            commands.push_back(c->text.bytes);
        } else if (const auto* h = line.as<capture::HandBack>()) {
            ASSERT_NE(h->ref, capture::Ref::Stray) << "line " << line.lineNumber;
            ++(line.direction == capture::Direction::ScriptToHost ? handBacksToHost
                                                                  : handBacksToScript);
        } else if (line.direction == capture::Direction::HostToScript &&
                   line.call() != capture::Call::Return) {
            events.push_back(capture::callName(line));
        }
    }
    EXPECT_EQ(commands, t.commands);
    EXPECT_EQ(handBacksToScript, 1); // the reply of the one parent command that has one
    EXPECT_GT(handBacksToHost, 400); // every reply of the start-up's look-ups
    const std::vector<std::string> expected = {"load",   "press",  "press",  "tick",   "press",
                                               "press",  "press",  "press",  "press",  "revertive",
                                               "parent", "parent", "parent", "destroy"};
    EXPECT_EQ(events, expected);
}

TEST_F(TapTest, ACaptureThatCannotBeWrittenIsReportedOnceAndThePanelWorksOn) {
    const Transcript direct = session(startVantrel(&host, "panels"));
    // The folder does not exist, so opening the capture fails, yet create must still return a
    // working tap.
    const Transcript throughTap = session(tapped("no/such/dir/x.capture"));
    EXPECT_TRUE(throughTap == direct);
    // The session makes many calls after the failure; one report shows that they do not repeat it.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], testing::StartsWith("capture no/such/dir/x.capture: cannot be "
                                                 "written: "));
    EXPECT_THAT(reported[0], testing::EndsWith("; the panel runs without a capture"));
}

TEST(TapCapture, AFullDiskIsNamedAsSuch) {
#if defined(_WIN32)
    const std::string full = "Z:\\dev\\full"; // Wine's view of the host's /dev/full
#else
    // This device opens like a file but refuses writes for lack of space. The error can come out
    // of open only if open has already pushed its first lines out to the file, which is what the
    // test relies on.
    const std::string full = "/dev/full";
#endif
    capture::Recorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.open(full, {"a test"}, error));
    EXPECT_THAT(error, testing::StartsWith("capture " + full + ": cannot be written: disk full ("));
}

TEST_F(TapTest, AnExportWithoutAnObjectGivesNoTapAndSaysSoInTheCapture) {
    EXPECT_EQ(TapScript::create(&host, "panels", startNothing, capture, {}, collect), nullptr);
    std::string error;
    auto read = capture::readCapture(capture, error);
    ASSERT_TRUE(read) << error;
    // Two lines are enough: the second is the return of the start call, with a null result. The
    // asserts come before the cast is dereferenced, so a different capture fails the test instead
    // of crashing it.
    ASSERT_EQ(read->lines.size(), 2u);
    ASSERT_EQ(read->lines[1].call(), capture::Call::Return);
    EXPECT_EQ(read->lines[1].as<capture::Return>()->result, capture::Result::Null);
}

// A script that records what reaches it and returns what it is told.
class PointerScript : public zarn_client_callback {
public:
    explicit PointerScript(zarn_client_callback* host) : host_(host) {}
    // Speaks to the host while being destroyed, which shows whether the tap's host side outlives
    // the real object. The null check serves the test that starts the script without a host.
    ~PointerScript() override {
        if (host_ != nullptr) {
            host_->callback(const_cast<char*>("AS"), zarn_type::command);
        }
    }

    char* callback(void* data, int type) override {
        received.push_back({data, type});
        // A press sets off a full round to the host: a command, the hand-back of its reply, and a
        // null pointer with type 9, which must arrive like the others.
        if (type == zarn_type::button) {
            char* reply = host_->callback(command, zarn_type::command);
            repliesSeen.push_back(reply);
            host_->callback(reply, zarn_type::handBack);
            host_->callback(nullptr, 9);
        }
        return type == zarn_type::parent || type == zarn_type::type6 ? result : nullptr;
    }

    zarn_client_callback* host_;
    std::vector<std::pair<void*, int>> received;
    std::vector<char*> repliesSeen;
    // A member and not a literal, so the test can compare the address that reaches the host with
    // this one.
    char command[16] = "SD 'x'";
    char* result = nullptr;
};

// create returns the tap alone, so this is the way for a test to reach the script behind it. It
// does not own the script and dangles once the tap is destroyed.
PointerScript* lastPointerScript = nullptr;
zarn_client_callback* startPointerScript(zarn_client_callback* host, const char*) {
    lastPointerScript = new PointerScript(host);
    return lastPointerScript;
}

// A host that records what reaches it and answers every command with its own buffer.
class PointerHost : public zarn_client_callback {
public:
    // Hands out the same buffer for each command, so pointer comparison shows whether the reply
    // was copied on its way to the script.
    char* callback(void* data, int type) override {
        received.push_back({data, type});
        return type == zarn_type::command ? reply : nullptr;
    }
    std::vector<std::pair<void*, int>> received;
    char reply[8] = "1 0";
};

TEST(TapPointers, EveryPointerGoesOnUnchangedInBothDirections) {
    PointerHost host;
    zarn_client_callback* tap =
        TapScript::create(&host, "dir", startPointerScript, "", {}, collect);
    ASSERT_NE(tap, nullptr);
    PointerScript& script = *lastPointerScript;
    // The script holds the tap's host side, not the host itself.
    EXPECT_NE(script.host_, static_cast<zarn_client_callback*>(&host));

    panel_test::ButtonRecord press("1", "x");
    char parentText[] = "return=all";
    char parentReply[] = "all=1";
    char junk[] = "junk";
    // result is read at the moment of the call, so it has to be set before each call that should
    // return it.
    script.result = parentReply;
    EXPECT_EQ(tap->callback(press.get(), zarn_type::button), nullptr);
    EXPECT_EQ(tap->callback(parentText, zarn_type::parent), parentReply);
    EXPECT_EQ(tap->callback(parentReply, zarn_type::handBack), nullptr);
    script.result = junk;
    EXPECT_EQ(tap->callback(junk, zarn_type::type6), junk);
    // The address is invalid on purpose: it may be passed along but not read, and a tap that
    // looked into the data of a type it does not know would fail here.
    EXPECT_EQ(tap->callback(reinterpret_cast<void*>(std::intptr_t{-3}), 1000), nullptr);

    const std::vector<std::pair<void*, int>> toScript = {
        {press.get(), zarn_type::button},
        {parentText, zarn_type::parent},
        {parentReply, zarn_type::handBack},
        {junk, zarn_type::type6},
        {reinterpret_cast<void*>(std::intptr_t{-3}), 1000}};
    EXPECT_EQ(script.received, toScript);
    // All three came out of the one button press; the other calls make the script send nothing.
    const std::vector<std::pair<void*, int>> toHost = {
        {script.command, zarn_type::command}, {host.reply, zarn_type::handBack}, {nullptr, 9}};
    EXPECT_EQ(host.received, toHost);
    EXPECT_EQ(script.repliesSeen, std::vector<char*>{host.reply});

    // Cleared so that what follows can only come from the destruction. The script's farewell must
    // arrive exactly once, and its text can still be read afterwards because "AS" is a literal
    // that outlives the script.
    host.received.clear();
    zarn_destroy(tap);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_STREQ(static_cast<const char*>(host.received[0].first), "AS");
}

TEST(TapPointers, AScriptWithANullHostGetsANullHost) {
    zarn_client_callback* tap =
        TapScript::create(nullptr, "dir", startPointerScript, "", {}, collect);
    ASSERT_NE(tap, nullptr);
    // The tap must hand on null itself and not a host side wrapped around it, or a script that
    // tests its host for null would go on to call nobody.
    EXPECT_EQ(lastPointerScript->host_, nullptr);
    zarn_destroy(tap);
}

#if ZARN_EXPLICIT_DELETING_DESTRUCTOR
// Windows' deleting destructor: the host's flags reach the real object as they came.
class FlagScript : public zarn_client_callback {
public:
    char* callback(void*, int) override { return nullptr; }
    // Notes the flags and then lets the base class do the real work, so an object whose flags ask
    // for it is actually freed.
    void* scalar_deleting_destructor(unsigned int flags) override {
        flagsSeen.push_back(flags);
        return zarn_client_callback::scalar_deleting_destructor(flags);
    }
    // Static because with bit 0 set the object is gone by the time the test looks.
    static std::vector<unsigned> flagsSeen;
};
std::vector<unsigned> FlagScript::flagsSeen;

zarn_client_callback* startFlagScript(zarn_client_callback*, const char*) {
    return new FlagScript;
}

TEST(TapDestruction, TheHostsFlagsGoOnToTheRealObject) {
    PointerHost host;
    // Both values are needed: a tap that put in a fixed flag of its own would pass with one and
    // fail with the other.
    for (unsigned flags : {1u, 0u}) {
        FlagScript::flagsSeen.clear();
        zarn_client_callback* tap = TapScript::create(&host, "", startFlagScript, "", {}, collect);
        ASSERT_NE(tap, nullptr);
        tap->scalar_deleting_destructor(flags);
        // The comparison also demands a single entry, so a second destruction of the real object
        // would be noticed.
        EXPECT_EQ(FlagScript::flagsSeen, std::vector<unsigned>{flags});
        // With bit 0 clear neither object was freed; the test lets both go.
    }
}
#endif

} // namespace

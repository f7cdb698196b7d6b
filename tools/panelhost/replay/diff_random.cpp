// diff from the validator's storms: the events are planned from what the first build set up on
// its host and made to both builds, each on an emulated host of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "capture_recorder.h"
#include "channel_records.h"
#include "diff.h"
#include "emulated_host.h"
#include "script_call.h"
#include "state_observer.h"
#include "storm.h"

namespace panelhost {
namespace {

using storm::StormTarget;

// One build on an emulated host of its own; every call on the channel is recorded.
class EmulatedBuild : private StateObserver {
public:
    EmulatedBuild(const ScriptLibrary& library, const Facility& facility,
                  const std::string& panelDirectory)
        : library_(library), traffic_(64), host_(facility, panelDirectory, traffic_) {
        recorder_.collect(lines_);
        recorder_.setClock(
            [](const void* host) {
                return static_cast<const EmulatedHost*>(host)->now() * std::int64_t{1000};
            },
            &host_);
        host_.setRecorder(&recorder_);
        host_.addObserver(this);
    }
    ~EmulatedBuild() override {
        destroy();
        host_.removeObserver(this);
    }
    EmulatedBuild(const EmulatedBuild&) = delete;
    EmulatedBuild& operator=(const EmulatedBuild&) = delete;

    void create() {
        const std::string& dir = host_.panelDirectoryText();
        ScriptCall call(host_, ScriptCall::construction(dir));
        script_ = call.create(library_.entryPoint(), &host_, dir.c_str());
    }
    void destroy() {
        if (script_ != nullptr) {
            ScriptCall call(host_, ScriptCall::destruction());
            call.destroy(script_);
            script_ = nullptr;
        }
    }
    bool alive() const { return script_ != nullptr; }
    char* call(void* data, int type, const std::string& what) {
        if (script_ == nullptr) {
            return nullptr;
        }
        ScriptCall call(host_, ScriptCall::event(type, data, what));
        return call.callback(*script_);
    }

    EmulatedHost& host() { return host_; }
    const storm::AddressBook& book() const { return book_; }
    const std::vector<capture::Line>& lines() const { return lines_; }

private:
    void command(const HostCommand& command) override { book_.note(command); }

    const ScriptLibrary& library_;
    TrafficLog traffic_;
    capture::Recorder recorder_;
    std::vector<capture::Line> lines_;
    EmulatedHost host_;
    storm::AddressBook book_;
    zarn_client_callback* script_ = nullptr;
};

// Both builds as one target of a storm: every event goes to each, and what came is compared.
class BuildPair final : public StormTarget {
public:
    BuildPair(EmulatedBuild& a, EmulatedBuild& b, std::uint64_t seed, std::size_t contextCalls,
              DiffOutcome& outcome)
        : a_(a), b_(b), rng_(seed), context_(contextCalls), outcome_(outcome) {}

    bool alive() const override { return !outcome_.difference && a_.alive() && b_.alive(); }
    storm::Rng& rng() override { return rng_; }

    void press(const std::string& panel, const std::string& control,
               const std::string& command) override {
        both([&](EmulatedBuild& build) {
            ButtonRecord record(panel, control, command);
            build.call(record.get(), zarn_type::button, "press");
        });
    }
    void revertive(int device, int slot, const std::string& text) override {
        both([&](EmulatedBuild& build) {
            RevertiveRecord record(device, slot, text);
            build.call(record.get(), zarn_type::revertive, "revertive");
        });
    }
    void parent(const char* text) override {
        both([&](EmulatedBuild& build) {
            std::vector<char> copy;
            if (text != nullptr) {
                copy.assign(text, text + std::char_traits<char>::length(text) + 1);
            }
            char* reply = build.call(text != nullptr ? copy.data() : nullptr, zarn_type::parent,
                                     "parent command");
            if (reply != nullptr) {
                build.call(reply, zarn_type::handBack, "hand back");
            }
        });
    }
    void tick(int id) override {
        both([&](EmulatedBuild& build) {
            build.call(reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), zarn_type::timer,
                       "tick");
        });
    }
    char* raw(void* data, int type, const std::string& what) override {
        // A hand-back of the first build's reply hands each build back its own.
        const bool ownReply = type == zarn_type::handBack && data != nullptr && data == replyA_;
        char* replyA = nullptr;
        char* replyB = nullptr;
        both([&](EmulatedBuild& build) {
            void* given = ownReply ? (&build == &a_ ? replyA_ : replyB_) : data;
            (&build == &a_ ? replyA : replyB) = build.call(given, type, what);
        });
        if (ownReply) {
            replyA_ = replyB_ = nullptr;
        }
        if (type == zarn_type::parent) {
            replyA_ = replyA;
            replyB_ = replyB;
        }
        return replyA;
    }

    // Parent replies are handed back at once.
    std::size_t keptReplies() const override { return 0; }
    void handBackOneReply() override {}
    void handBackAllReplies() override {}

    std::optional<QueuedRevertive> takeOwedRevertive() override {
        auto owed = a_.host().takeOwedRevertive();
        b_.host().takeOwedRevertive();
        return owed;
    }
    void withWorld(const std::function<void(const storm::ScriptWorld&)>& use) override {
        EmulatedHost& host = a_.host();
        use(storm::ScriptWorld{host.panels(), a_.book().panels(), host.registrations(),
                               host.timers()});
    }

    // What came of the calls since the last comparison, in both.
    void compare() {
        const std::vector<capture::Line>& lines = a_.lines();
        std::string during = "the session";
        for (std::size_t i = markA_; i < lines.size(); ++i) {
            if (lines[i].direction == capture::Direction::HostToScript) {
                during = capture::describe(lines[i]) + " (event " + std::to_string(events_) +
                         " of the storm)";
                break;
            }
        }
        compareCalls(lines, markA_, b_.lines(), markB_, during, context_, outcome_);
        markA_ = lines.size();
        markB_ = b_.lines().size();
        ++events_;
    }

private:
    template <class F> void both(F&& make) {
        make(a_);
        make(b_);
        compare();
    }

    EmulatedBuild& a_;
    EmulatedBuild& b_;
    storm::Rng rng_;
    std::size_t context_;
    DiffOutcome& outcome_;
    std::size_t markA_ = 0;
    std::size_t markB_ = 0;
    int events_ = 0;
    char* replyA_ = nullptr;
    char* replyB_ = nullptr;
};

} // namespace

DiffOutcome diffFromRandomEvents(const ScriptLibrary& a, const ScriptLibrary& b,
                                 const Facility& facility, const std::string& panelDirectory,
                                 std::uint64_t seed, int events, std::size_t contextCalls) {
    DiffOutcome outcome;
    EmulatedBuild first(a, facility, panelDirectory);
    EmulatedBuild second(b, facility, panelDirectory);
    first.create();
    second.create();
    BuildPair pair(first, second, seed, contextCalls, outcome);
    pair.compare();
    if (first.alive() && second.alive()) {
        storm::runStorm(pair, events, storm::balancedMix);
    }
    if (!outcome.difference) {
        first.destroy();
        second.destroy();
        pair.compare();
    }
    return outcome;
}

} // namespace panelhost

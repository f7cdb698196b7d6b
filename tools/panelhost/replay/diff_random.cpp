// diff from the validator's storms: the events are planned from what the first build set up on
// its host and made to both builds, each on an emulated host of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "capture_format.h"
#include "diff.h"
#include "emulated_build.h"
#include "state_observer.h"
#include "storm.h"

namespace panelhost {
namespace {

using storm::StormTarget;

// One build of the pair, with what its script named on the host, for the storm's aim.
class StormedBuild : private StateObserver {
public:
    StormedBuild(const ScriptLibrary& library, const Facility& facility,
                 const std::string& panelDirectory)
        : build_(library, facility, panelDirectory) {
        // Must come before create(), or the commands the script sends while it is being set up
        // would be missing from the book.
        build_.host().addObserver(this);
    }
    // The object is destroyed while the observer is still attached; the book is a member, so it
    // still exists for commands sent during that call.
    ~StormedBuild() override {
        destroy();
        build_.host().removeObserver(this);
    }
    StormedBuild(const StormedBuild&) = delete;
    StormedBuild& operator=(const StormedBuild&) = delete;

    void create() {
        EmulatedHost& host = build_.host();
        build_.driver().create(&host, host.panelDirectoryText().c_str());
    }
    void destroy() { build_.driver().destroy(); }
    // The cast is there because the build is reached through a const method while its driver is
    // handed out only by a non-const one; nothing is changed.
    bool alive() const { return const_cast<EmulatedBuild&>(build_).driver().alive(); }
    ScriptDriver& driver() { return build_.driver(); }
    EmulatedHost& host() { return build_.host(); }
    const storm::AddressBook& book() const { return book_; }
    EmulatedBuild& build() { return build_; }

private:
    void command(const HostCommand& command) override { book_.note(command); }

    EmulatedBuild build_;
    storm::AddressBook book_;
};

// Both builds as one target of a storm: every event goes to each, and what came is compared.
class BuildPair final : public StormTarget {
public:
    BuildPair(StormedBuild& a, StormedBuild& b, std::uint64_t seed, std::size_t contextCalls,
              DiffOutcome& outcome)
        : a_(a), b_(b), rng_(seed), comparison_(contextCalls), outcome_(outcome) {}

    // Turns false at the first difference as well as when either object is gone, so a storm that
    // asks this before an event ends there.
    bool alive() const override { return !outcome_.difference && a_.alive() && b_.alive(); }
    storm::Rng& rng() override { return rng_; }

    void press(const std::string& panel, const std::string& control,
               const std::string& command) override {
        both([&](StormedBuild& build) { build.driver().press(panel, control, command); });
    }
    void revertive(int device, int slot, const std::string& text) override {
        both([&](StormedBuild& build) { build.driver().revertive(device, slot, text); });
    }
    void parent(const char* text) override {
        both([&](StormedBuild& build) { build.driver().parentHandedBack(text); });
    }
    void tick(int id) override {
        both([&](StormedBuild& build) { build.driver().tick(id); });
    }
    char* raw(void* data, int type, const std::string&) override {
        // A hand-back of the first build's reply hands each build back its own.
        const bool ownReply = type == zarn_type::handBack && data != nullptr && data == replyA_;
        // Each build returns a pointer of its own, so the two are kept apart. The storm sees only
        // the first build's and gives that one back later.
        char* replyA = nullptr;
        char* replyB = nullptr;
        both([&](StormedBuild& build) {
            // Any other data goes to both builds as the same pointer. For example, if the builds
            // replied P and Q, a hand-back of P gives P to the first and Q to the second.
            void* given = ownReply ? (&build == &a_ ? replyA_ : replyB_) : data;
            (&build == &a_ ? replyA : replyB) = build.driver().call(type, given);
        });
        // Forgets the pair once it is handed back, so that a later reply or hand-back at the same
        // address is not taken for it.
        if (ownReply) {
            replyA_ = replyB_ = nullptr;
        }
        // Only the latest pair is remembered: a second parent call before the hand-back replaces
        // the first pair.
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

    // Takes one from each host so that the two queues move in step, but returns only the first
    // build's; the storm then sends that one text to both builds.
    std::optional<QueuedRevertive> takeOwedRevertive() override {
        auto owed = a_.host().takeOwedRevertive();
        b_.host().takeOwedRevertive();
        return owed;
    }
    // The storm aims by the first build's host and book alone. That serves for both builds as long
    // as they have behaved alike, and the storm is over once they have not.
    void withWorld(const std::function<void(const storm::ScriptWorld&)>& use) override {
        EmulatedHost& host = a_.host();
        use(storm::ScriptWorld{host.panels(), a_.book().panels(), host.registrations(),
                                  host.timers()});
    }

    // What came of the calls since the last comparison, in both.
    void compare() {
        const std::vector<CallRecord>& records = a_.build().records();
        // Names the first host call among the first build's records; this text stays if there is
        // none. The comparison after creation is event 0, so the storm's first event is event 1.
        std::string during = "the session";
        for (const CallRecord& record : records) {
            if (record.direction == capture::Direction::HostToScript) {
                during = capture::describe(record) + " (event " + std::to_string(events_) +
                         " of the storm)";
                break;
            }
        }
        // Copies the whole outcome only when a difference turns up; the count below is brought up
        // to date either way.
        if (!comparison_.compare(records, b_.build().records(), during)) {
            outcome_ = comparison_.outcome();
        }
        outcome_.callsAlike = comparison_.outcome().callsAlike;
        // Both lists are emptied together, so the next comparison again starts with the first
        // record of one event on each side.
        a_.build().clearRecords();
        b_.build().clearRecords();
        ++events_;
    }

private:
    // Runs the event on the first build, then on the second, and compares once both are done.
    // Every event must pass through here, or its records would be counted with the next one.
    template <class F> void both(F&& make) {
        make(a_);
        make(b_);
        compare();
    }

    StormedBuild& a_;
    StormedBuild& b_;
    storm::Rng rng_;
    BuildComparison comparison_;
    DiffOutcome& outcome_;
    int events_ = 0;
    char* replyA_ = nullptr;
    char* replyB_ = nullptr;
};

} // namespace

DiffOutcome diffFromRandomEvents(const ScriptLibrary& a, const ScriptLibrary& b,
                                 const Facility& facility, const std::string& panelDirectory,
                                 std::uint64_t seed, int events, std::size_t contextCalls) {
    DiffOutcome outcome;
    StormedBuild first(a, facility, panelDirectory);
    StormedBuild second(b, facility, panelDirectory);
    first.create();
    second.create();
    // Declared after the builds and the outcome because it holds references to them, and so goes
    // before they do.
    BuildPair pair(first, second, seed, contextCalls, outcome);
    // Compares what creation brought, before any event. A difference here makes the pair not
    // alive, and the outcome is returned with it.
    pair.compare();
    if (first.alive() && second.alive()) {
        storm::runStorm(pair, events, storm::balancedMix);
    }
    // Destruction is compared as one last event, but only while the builds agree, so that the
    // first difference is not overwritten. Otherwise the destructors of the two builds destroy the
    // objects, and nothing is compared.
    if (!outcome.difference) {
        first.destroy();
        second.destroy();
        pair.compare();
    }
    return outcome;
}

} // namespace panelhost

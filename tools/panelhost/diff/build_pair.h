// Two builds side by side under one storm: every event goes to each, on an emulated host of its
// own that serves the storm's host (facility, panel directory form, replies), and what came of
// it in the two is compared. The host of each acts as a scenario's does: a changed slot is
// stored and its revertive follows, the revertives it owes come after every event, a tick
// comes when the clock is moved to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diff.h"
#include "emulated_build.h"
#include "state_observer.h"
#include "storm_host.h"
#include "storm_target.h"

namespace panelhost {

// One build of the pair, with what its script named on the host, for the storm's aim.
class StormedBuild : private StateObserver {
public:
    StormedBuild(const ScriptLibrary& library, const storm::StormHost& plan,
                 const std::string& panelDirectory);
    ~StormedBuild() override;
    StormedBuild(const StormedBuild&) = delete;
    StormedBuild& operator=(const StormedBuild&) = delete;

    void create();
    void destroy() { build_.driver().destroy(); }
    bool alive() const { return const_cast<EmulatedBuild&>(build_).driver().alive(); }
    ScriptDriver& driver() { return build_.driver(); }
    EmulatedHost& host() { return build_.host(); }
    const storm::AddressBook& book() const { return book_; }
    EmulatedBuild& build() { return build_; }

    // Delivers every revertive the host owes, one call at a time.
    void deliverOwed();
    // Moves the clock to until, each tick due on the way delivered with what it made owed.
    void advanceTo(std::int64_t until);

private:
    void command(const HostCommand& command) override { book_.note(command); }

    EmulatedBuild build_;
    storm::StormAnswers answers_;
    storm::AddressBook book_;
};

class BuildPair final : public storm::StormTarget {
public:
    // Where an event stands, as the difference names it ("event 12 of the storm"): the
    // start-up, the n-th event, or the destruction after n events.
    enum class Phase { Start, Event, End };
    using Label = std::function<std::string(Phase phase, int event)>;
    BuildPair(StormedBuild& a, StormedBuild& b, std::uint64_t seed, std::size_t contextCalls,
              Label label);

    bool alive() const override { return !outcome().difference && a_.alive() && b_.alive(); }
    storm::Rng& rng() override { return rng_; }

    void press(const std::string& panel, const std::string& control,
               const std::string& command) override;
    void revertive(int device, int slot, const std::string& text) override;
    void setSlot(int device, int slot, const std::string& text) override;
    void parent(const char* text) override;
    void tick(int id) override;
    char* raw(void* data, int type) override;

    // Parent replies are handed back at once.
    std::size_t keptReplies() const override { return 0; }
    void handBackOneReply() override {}
    void handBackAllReplies() override {}

    // The pair delivers what the hosts owe itself, after every event.
    std::optional<QueuedRevertive> takeOwedRevertive() override { return std::nullopt; }
    void withWorld(const std::function<void(const storm::ScriptWorld&)>& use) override;

    // Creates both objects, then destroys them, each compared as an event of its own.
    void start();
    void finish();

    const DiffOutcome& outcome() const { return comparison_.outcome(); }
    DiffOutcome take() { return comparison_.take(); }
    // Storm events compared so far.
    int events() const { return events_; }
    // Called with each build's records of an event before they are compared and cleared.
    void
    watch(std::function<void(const std::vector<CallRecord>& a, const std::vector<CallRecord>& b)>
              watcher) {
        watcher_ = std::move(watcher);
    }

private:
    template <class F> void both(F&& make);
    void compare(Phase phase = Phase::Event);

    StormedBuild& a_;
    StormedBuild& b_;
    storm::Rng rng_;
    BuildComparison comparison_;
    Label label_;
    std::function<void(const std::vector<CallRecord>&, const std::vector<CallRecord>&)> watcher_;
    int events_ = 0;
    char* replyA_ = nullptr;
    char* replyB_ = nullptr;
};

} // namespace panelhost

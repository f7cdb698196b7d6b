#include "build_pair.h"

#include <algorithm>

#include "capture_format.h"

namespace panelhost {
namespace {

// Revertives that keep causing revertives must not hang the pair.
constexpr std::size_t maxOwedInARow = 100000;

} // namespace

StormedBuild::StormedBuild(const ScriptLibrary& library, const storm::StormHost& plan,
                           const std::string& panelDirectory)
    : build_(library, plan.facility, panelDirectory), answers_(plan.answerSeed, plan.replyPercent) {
    EmulatedHost& host = build_.host();
    host.addObserver(this);
    if (plan.directory != storm::DirectoryForm::Plain) {
        host.givePanelDirectoryAs(
            storm::directoryInForm(plan.directory, host.panelDirectoryText()));
    }
    if (plan.replyPercent > 0) {
        answers_.setPanelDirectory(host.panelDirectoryText());
        host.setAnswerSource(&answers_);
    }
}

StormedBuild::~StormedBuild() {
    destroy();
    build_.host().removeObserver(this);
}

void StormedBuild::create() {
    EmulatedHost& host = build_.host();
    build_.driver().create(&host, host.panelDirectoryText().c_str());
}

void StormedBuild::deliverOwed() {
    EmulatedHost& host = build_.host();
    for (std::size_t n = 0; n < maxOwedInARow && alive(); ++n) {
        auto owed = host.takeOwedRevertive();
        if (!owed) {
            return;
        }
        build_.driver().revertive(owed->device, owed->slot, owed->text);
    }
    host.dropOwedRevertives();
}

void StormedBuild::advanceTo(std::int64_t until) {
    EmulatedHost& host = build_.host();
    while (alive()) {
        const auto id = host.takeDueTick(until);
        if (!id) {
            break;
        }
        build_.driver().tick(*id);
        deliverOwed();
    }
    host.advanceClockTo(until);
}

BuildPair::BuildPair(StormedBuild& a, StormedBuild& b, std::uint64_t seed, std::size_t contextCalls,
                     Label label)
    : a_(a), b_(b), rng_(seed), comparison_(contextCalls), label_(std::move(label)) {}

template <class F> void BuildPair::both(F&& make) {
    for (StormedBuild* build : {&a_, &b_}) {
        make(*build);
        build->deliverOwed();
    }
    compare();
}

void BuildPair::start() {
    for (StormedBuild* build : {&a_, &b_}) {
        build->create();
        build->deliverOwed();
    }
    compare(Phase::Start);
}

void BuildPair::finish() {
    if (outcome().difference) {
        return;
    }
    a_.destroy();
    b_.destroy();
    compare(Phase::End);
}

void BuildPair::press(const std::string& panel, const std::string& control,
                      const std::string& command) {
    both([&](StormedBuild& build) {
        // A list's chosen entry becomes its selection, as a user's press makes it.
        const PanelState* p = build.host().findPanel(panel);
        const ControlState* c = p != nullptr ? p->find(control) : nullptr;
        if (c != nullptr && c->kind == ControlKind::List && command.rfind("select=", 0) == 0) {
            const auto it = std::find(c->entries.begin(), c->entries.end(), command.substr(7));
            build.host().selectEntry(
                panel, control,
                it == c->entries.end() ? -1 : static_cast<int>(it - c->entries.begin()));
        }
        build.driver().press(panel, control, command);
    });
}

void BuildPair::revertive(int device, int slot, const std::string& text) {
    both([&](StormedBuild& build) { build.driver().revertive(device, slot, text); });
}

void BuildPair::setSlot(int device, int slot, const std::string& text) {
    both([&](StormedBuild& build) { build.host().storeSlot(device, slot, text); });
}

void BuildPair::parent(const char* text) {
    both([&](StormedBuild& build) { build.driver().parentHandedBack(text); });
}

void BuildPair::tick(int id) {
    // A running timer ticks when the clock reaches it; any other id comes as a stray tick.
    const auto& timers = a_.host().timers();
    const auto running = timers.find(id);
    if (running == timers.end()) {
        both([&](StormedBuild& build) { build.driver().tick(id); });
        return;
    }
    const std::int64_t due = std::max(running->second.nextDue, a_.host().now());
    both([&](StormedBuild& build) { build.advanceTo(due); });
}

char* BuildPair::raw(void* data, int type) {
    // A hand-back of the first build's reply hands each build back its own.
    const bool ownReply = type == zarn_type::handBack && data != nullptr && data == replyA_;
    char* replyA = nullptr;
    char* replyB = nullptr;
    both([&](StormedBuild& build) {
        void* given = ownReply ? (&build == &a_ ? replyA_ : replyB_) : data;
        (&build == &a_ ? replyA : replyB) = build.driver().call(type, given);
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

void BuildPair::withWorld(const std::function<void(const storm::ScriptWorld&)>& use) {
    EmulatedHost& host = a_.host();
    use(storm::ScriptWorld(host.panels(), a_.book().panels(), host.registrations(), host.timers(),
                           &host.facility(), &a_.book().written()));
}

void BuildPair::compare(Phase phase) {
    const std::vector<CallRecord>& a = a_.build().records();
    const std::vector<CallRecord>& b = b_.build().records();
    if (watcher_) {
        watcher_(a, b);
    }
    std::string during = "the session";
    for (const CallRecord& record : a) {
        if (record.direction == capture::Direction::HostToScript) {
            during = capture::describe(record) + " (" +
                     label_(phase, phase == Phase::Event ? events_ + 1 : events_) + ")";
            break;
        }
    }
    comparison_.compare(a, b, during);
    a_.build().clearRecords();
    b_.build().clearRecords();
    events_ += phase == Phase::Event ? 1 : 0;
}

} // namespace panelhost

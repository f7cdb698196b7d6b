#include "storm.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <iterator>
#include <optional>
#include <set>

#include "texts.h"

namespace panelhost::storm {
namespace {

enum class Kind { Press, Revertive, Parent, Tick, Odd };

Kind pickKind(Rng& rng, const StormMix& mix) {
    const int total = mix.press + mix.revertive + mix.parent + mix.tick + mix.odd;
    int r = rng.below(total > 0 ? total : 1);
    if ((r -= mix.press) < 0) {
        return Kind::Press;
    }
    if ((r -= mix.revertive) < 0) {
        return Kind::Revertive;
    }
    if ((r -= mix.parent) < 0) {
        return Kind::Parent;
    }
    if ((r -= mix.tick) < 0) {
        return Kind::Tick;
    }
    return Kind::Odd;
}

template <class T, std::size_t N> const T& pickOf(Rng& rng, const T (&items)[N]) {
    return items[rng.below(static_cast<int>(N))];
}

StormEvent pressOf(std::string panel, std::string control, std::string command) {
    StormEvent e;
    e.kind = EventKind::Press;
    e.panel = std::move(panel);
    e.control = std::move(control);
    e.text = std::move(command);
    return e;
}

StormEvent tickOf(int id) {
    StormEvent e;
    e.kind = EventKind::Tick;
    e.number = id;
    return e;
}

// What one storm keeps between events.
struct StormState {
    const StormMix& mix;
    std::deque<StormEvent> pending; // the rest of a run or a path
    std::set<int> timersSeen;       // ids of every timer seen running

    std::string slotText(Rng& rng) const {
        return mix.steadyTexts ? steadySlotText(rng) : storm::slotText(rng);
    }
    std::string parentText(Rng& rng) const {
        return mix.steadyTexts ? steadyParentCommand(rng) : parentCommand(rng);
    }
};

// The command a press on the control reports: a list its chosen entry.
std::string commandOf(Rng& rng, const StormState& state, const std::vector<std::string>* entries,
                      bool list) {
    if (list) {
        const bool entry = entries != nullptr && !entries->empty() && rng.chance(90);
        return "select=" + (entry ? rng.pick(*entries) : state.slotText(rng));
    }
    return rng.chance(5) ? "value=" + state.slotText(rng) : std::string();
}

// A press on a control of a panel the script prepared: a shown panel mostly; one of its layout
// controls where the host has the layout, else one the script named; an entry for a list.
std::optional<StormEvent> pickPress(Rng& rng, const StormState& state, const ScriptWorld& world) {
    struct Candidate {
        const std::string* id;
        const PanelState* layout;
        const AddressedPanel* addressed;
    };
    std::vector<Candidate> all;
    std::vector<Candidate> shown;
    for (const auto& [id, addressed] : world.addressed) {
        const auto panel = world.panels.find(id);
        const PanelState* layout = panel != world.panels.end() && !panel->second.controls.empty()
                                       ? &panel->second
                                       : nullptr;
        if (layout == nullptr && addressed.ids.empty()) {
            continue;
        }
        const Candidate candidate{&id, layout, &addressed};
        all.push_back(candidate);
        if (layout != nullptr ? layout->shown : addressed.shown) {
            shown.push_back(candidate);
        }
    }
    if (all.empty()) {
        return std::nullopt;
    }
    const Candidate& chosen = !shown.empty() && rng.chance(75) ? rng.pick(shown) : rng.pick(all);

    std::string control;
    const std::vector<std::string>* entries = nullptr;
    bool list = false;
    // The layout's controls where the host has the layout (a named id now and then, which
    // may be one the layout lacks); else the ids the script named.
    if (chosen.layout != nullptr && (chosen.addressed->ids.empty() || rng.chance(95))) {
        std::vector<const ControlState*> pressable;
        for (const ControlState& c : chosen.layout->controls) {
            if (c.kind != ControlKind::Text) {
                pressable.push_back(&c);
            }
        }
        const ControlState* c =
            pressable.empty() ? &rng.pick(chosen.layout->controls) : rng.pick(pressable);
        control = c->id;
        list = c->kind == ControlKind::List;
        entries = &c->entries;
    } else {
        control = rng.pick(chosen.addressed->ids);
        const auto named = chosen.addressed->entries.find(control);
        if (named != chosen.addressed->entries.end() && !named->second.empty()) {
            list = true;
            entries = &named->second;
        }
    }
    return pressOf(*chosen.id, control, commandOf(rng, state, entries, list));
}

bool pressable(const ControlState& c) {
    return c.kind != ControlKind::Text && c.enabled;
}

// The shown panels that have a layout, as a user sees them.
std::vector<const PanelState*> shownPanels(const ScriptWorld& world) {
    std::vector<const PanelState*> shown;
    for (const auto& [id, panel] : world.panels) {
        if (panel.shown && std::any_of(panel.controls.begin(), panel.controls.end(), pressable)) {
            shown.push_back(&panel);
        }
    }
    return shown;
}

StormEvent userPressOn(Rng& rng, const StormState& state, const PanelState& panel,
                       const ControlState& control) {
    const bool list = control.kind == ControlKind::List;
    std::string command;
    if (list) {
        // A user picks one of the entries there are.
        command = control.entries.empty() ? std::string() : "select=" + rng.pick(control.entries);
    } else if (rng.chance(3)) {
        command = "value=" + state.slotText(rng);
    }
    return pressOf(panel.id, control.id, command);
}

// The enabled controls of a section (all sections when section is null).
std::vector<const ControlState*> controlsOf(const PanelState& panel, const std::string* section) {
    std::vector<const ControlState*> found;
    for (const ControlState& c : panel.controls) {
        if (pressable(c) && (section == nullptr || c.section == *section) &&
            (c.kind != ControlKind::List || !c.entries.empty())) {
            found.push_back(&c);
        }
    }
    return found;
}

// A control among them, each family of numbered ones (Out_1 to Out_32) as likely as a control
// of its own (Disconnect): a user picks by what a control does.
const ControlState& pickControl(Rng& rng, const std::vector<const ControlState*>& controls) {
    std::vector<std::string> families;
    auto familyOf = [](const std::string& id) {
        return id.substr(0, id.find_last_not_of("0123456789") + 1);
    };
    for (const ControlState* c : controls) {
        const std::string family = familyOf(c->id);
        if (std::find(families.begin(), families.end(), family) == families.end()) {
            families.push_back(family);
        }
    }
    const std::string& family = rng.pick(families);
    std::vector<const ControlState*> members;
    for (const ControlState* c : controls) {
        if (familyOf(c->id) == family) {
            members.push_back(c);
        }
    }
    return *rng.pick(members);
}

// A press as a user makes it, now and then the first of a run in one section of the layout.
std::optional<StormEvent> pickUserPress(Rng& rng, StormState& state, const ScriptWorld& world) {
    const auto shown = shownPanels(world);
    if (shown.empty()) {
        return std::nullopt;
    }
    const PanelState& panel = *rng.pick(shown);
    const auto controls = controlsOf(panel, nullptr);
    if (controls.empty()) {
        return std::nullopt;
    }
    const ControlState& first = pickControl(rng, controls);
    if (rng.chance(30)) {
        const auto section = controlsOf(panel, &first.section);
        for (int n = rng.between(1, 3); n > 0; --n) {
            state.pending.push_back(userPressOn(rng, state, panel, pickControl(rng, section)));
        }
    }
    return userPressOn(rng, state, panel, first);
}

std::optional<StormEvent> pickSlot(Rng& rng, const StormState& state, const ScriptWorld& world) {
    if (world.registrations.empty()) {
        return std::nullopt;
    }
    const Registration& r = rng.pick(world.registrations);
    StormEvent e;
    e.kind = EventKind::SetSlot;
    e.device = r.device;
    e.slot = rng.between(std::min(r.first, r.last), std::max(r.first, r.last));
    // The device changes a slot the script wrote: one it shows, like as not.
    if (world.written != nullptr && !world.written->empty() && rng.chance(40)) {
        const auto& [device, slot] =
            world.written->at(world.written->size() - 1 -
                              static_cast<std::size_t>(rng.below(
                                  std::min<int>(8, static_cast<int>(world.written->size())))));
        e.device = device;
        e.slot = slot;
    }
    e.text = state.slotText(rng);
    return e;
}

// A path through a shown panel's sections in layout order, as a user takes it to a state of
// the panel, then something that disturbs that state.
void planPath(Rng& rng, StormState& state, const ScriptWorld& world) {
    const auto shown = shownPanels(world);
    if (shown.empty()) {
        return;
    }
    const PanelState& panel = *rng.pick(shown);
    std::vector<std::string> sections;
    for (const ControlState& c : panel.controls) {
        if (pressable(c) &&
            std::find(sections.begin(), sections.end(), c.section) == sections.end()) {
            sections.push_back(c.section);
        }
    }
    const std::size_t stop =
        sections.empty()
            ? 0
            : static_cast<std::size_t>(rng.between(1, static_cast<int>(sections.size())));
    for (std::size_t i = 0; i < stop; ++i) {
        if (!rng.chance(75)) {
            continue;
        }
        const auto controls = controlsOf(panel, &sections[i]);
        if (controls.empty()) {
            continue;
        }
        for (int n = rng.chance(30) ? rng.between(2, 3) : 1; n > 0; --n) {
            state.pending.push_back(userPressOn(rng, state, panel, pickControl(rng, controls)));
        }
    }
    // The disturbance: the clock running on, the device changing a slot, a press elsewhere, a
    // press in another section of the panel, or the state's last step again.
    switch (rng.below(6)) {
    case 0:
        if (!state.timersSeen.empty()) {
            auto it = state.timersSeen.begin();
            std::advance(it, rng.below(static_cast<int>(state.timersSeen.size())));
            for (int n = rng.chance(50) ? rng.between(1, 3) : rng.between(18, 24); n > 0; --n) {
                state.pending.push_back(tickOf(*it));
            }
        }
        break;
    case 1:
        if (auto slot = pickSlot(rng, state, world)) {
            state.pending.push_back(*slot);
        }
        break;
    case 3:
        if (!sections.empty()) {
            const auto controls = controlsOf(
                panel,
                &sections[static_cast<std::size_t>(rng.below(static_cast<int>(sections.size())))]);
            if (!controls.empty()) {
                state.pending.push_back(userPressOn(rng, state, panel, pickControl(rng, controls)));
            }
        }
        break;
    case 2: {
        const PanelState& other = *rng.pick(shown);
        const auto controls = controlsOf(other, nullptr);
        if (!controls.empty()) {
            state.pending.push_back(userPressOn(rng, state, other, pickControl(rng, controls)));
        }
        break;
    }
    default:
        if (!sections.empty()) {
            const auto controls = controlsOf(panel, &sections.back());
            if (!controls.empty()) {
                state.pending.push_back(userPressOn(rng, state, panel, pickControl(rng, controls)));
            }
        }
        break;
    }
}

std::optional<int> pickTimer(Rng& rng, const ScriptWorld& world) {
    if (world.timers.empty()) {
        return std::nullopt;
    }
    auto it = world.timers.begin();
    std::advance(it, rng.below(static_cast<int>(world.timers.size())));
    return it->first;
}

// A revertive no host owes: at the edges of the registered ranges and of the ranges the
// facility declares, of other devices, of no device, of slots no device has.
StormEvent oddRevertive(Rng& rng, const StormState& state, const ScriptWorld& world) {
    StormEvent e;
    e.kind = EventKind::Revertive;
    e.text = state.slotText(rng);
    e.device = rng.between(-3, 40);
    e.slot = rng.between(-10, 5000);
    std::vector<int> edges;
    std::vector<int> devices;
    std::vector<const SlotRange*> ranges;
    for (const Registration& r : world.registrations) {
        edges.insert(edges.end(), {r.first - 1, r.first, r.last, r.last + 1});
    }
    if (world.facility != nullptr) {
        for (const Device& d : world.facility->devices()) {
            devices.push_back(d.number);
            for (const SlotRange& r : d.ranges) {
                edges.insert(edges.end(), {r.first - 1, r.first, r.last, r.last + 1});
                ranges.push_back(&r);
            }
        }
    }
    switch (rng.below(4)) {
    case 0:
        break; // anywhere
    case 1:
        if (!world.registrations.empty()) {
            e.device = world.registrations.front().device;
            e.slot = rng.chance(50) ? 0 : rng.between(INT_MIN, INT_MAX);
        }
        break;
    case 2:
        if (!world.registrations.empty() && !edges.empty()) {
            e.device = rng.pick(world.registrations).device;
            e.slot = rng.pick(edges);
        }
        break;
    default:
        // Another device, at the slots the script registered, wrote or shows for its own.
        if (!world.registrations.empty()) {
            const Registration& r = rng.pick(world.registrations);
            e.slot = rng.between(std::min(r.first, r.last), std::max(r.first, r.last));
            const int way = rng.below(10);
            if (way < 4 && !ranges.empty()) {
                const SlotRange& range = *rng.pick(ranges);
                e.slot = rng.between(range.first, range.last);
            } else if (way < 7 && world.written != nullptr && !world.written->empty()) {
                e.slot = rng.pick(*world.written).second;
            }
            devices.erase(std::remove(devices.begin(), devices.end(), r.device), devices.end());
            e.device = devices.empty() || rng.chance(20) ? rng.between(0, 40) : rng.pick(devices);
        }
        break;
    }
    return e;
}

// One odd call: an unknown type code, a null record, a tick of a timer never started, a
// revertive no host owes, a press on nothing the script prepared or that a user cannot make,
// an alarm press, type 5 with null, types 6 and 7.
StormEvent planOdd(Rng& rng, const StormState& state, const ScriptWorld& world) {
    // Type codes no host sends: the script's own, and ones outside the channel's.
    static const int oddTypes[] = {zarn_type::command, -1, 8, 9, 16, 255, 1000, INT_MIN, INT_MAX};
    static const char* const panels[] = {"", "0", "7", "99", "-1", "1x", "menu", " 1", "01"};
    static const int timers[] = {0, 2, 3, -1, 65537, 65536, INT_MAX, INT_MIN, 1 << 20};
    static const char* const alarms[] = {"AckAll", "ActionAll"};
    static const char* const alarmCommands[] = {"alarm=ack", "alarm=2", "alarm=4", "alarm=12",
                                                "alarm",     "mute=1",  ""};
    const bool nullData = rng.chance(50);
    StormEvent e;
    e.nullData = nullData;
    switch (rng.below(12)) {
    case 0:
        e.number = pickOf(rng, oddTypes);
        return e;
    case 1:
        e.number = rng.between(zarn_type::revertive, zarn_type::parent);
        e.nullData = true;
        e.handBackReply = e.number == zarn_type::parent;
        return e;
    case 2:
        e.number = zarn_type::handBack;
        e.nullData = true;
        return e;
    case 3:
        e.number = zarn_type::type6;
        return e;
    case 4:
        e.number = zarn_type::type7;
        return e;
    case 5: {
        const int id = rng.chance(50)   ? rng.between(-5, 20)
                       : rng.chance(50) ? pickOf(rng, timers)
                                        : rng.between(INT_MIN, INT_MAX);
        return tickOf(id);
    }
    case 6:
        return oddRevertive(rng, state, world);
    case 7:
        return pressOf(pickOf(rng, panels), rng.chance(50) ? "" : "NoSuchControl",
                       rng.chance(50) ? "" : "value=" + state.slotText(rng));
    case 8:
        return pressOf(std::to_string(rng.between(1, 6)), state.slotText(rng), "");
    case 9:
        if (auto press = pickPress(rng, state, world)) {
            return *press; // also on hidden panels and disabled controls
        }
        break;
    case 10: {
        const auto shown = shownPanels(world);
        const std::string panel = shown.empty() ? std::string("1") : rng.pick(shown)->id;
        return pressOf(panel, pickOf(rng, alarms), pickOf(rng, alarmCommands));
    }
    default:
        break;
    }
    StormEvent parent;
    parent.kind = EventKind::Parent;
    parent.nullData = nullData;
    return parent;
}

// One event, chosen while the host's record of the script is at hand and delivered after.
StormEvent plan(Rng& rng, StormState& state, const ScriptWorld& world) {
    for (const auto& [id, timer] : world.timers) {
        state.timersSeen.insert(id);
    }
    const StormMix& mix = state.mix;
    if (mix.paths > 0 && rng.chance(mix.paths)) {
        planPath(rng, state, world);
        if (!state.pending.empty()) {
            StormEvent first = std::move(state.pending.front());
            state.pending.pop_front();
            return first;
        }
    }
    const Kind kind = pickKind(rng, mix);
    auto press = [&]() {
        return mix.asUser ? pickUserPress(rng, state, world) : pickPress(rng, state, world);
    };
    switch (kind) {
    case Kind::Press:
        if (auto target = press()) {
            return *target;
        }
        break;
    case Kind::Revertive:
        if (rng.chance(25)) {
            return oddRevertive(rng, state, world);
        }
        if (auto target = pickSlot(rng, state, world)) {
            return *target;
        }
        break;
    case Kind::Parent: {
        StormEvent e;
        e.kind = EventKind::Parent;
        e.text = state.parentText(rng);
        // What a setting did shows in the query after it.
        if (!mix.steadyTexts && rng.chance(25)) {
            StormEvent query = e;
            query.text = rng.chance(50) ? "return=myParam" : "return=all";
            state.pending.push_back(std::move(query));
        }
        return e;
    }
    case Kind::Tick:
        if (auto timer = pickTimer(rng, world)) {
            return tickOf(*timer);
        }
        // No timer runs: a press may start one.
        if (auto target = press()) {
            return *target;
        }
        break;
    case Kind::Odd:
        break;
    }
    return planOdd(rng, state, world);
}

void afterEvent(StormTarget& run, Rng& rng) {
    if (run.keptReplies() > 0 && rng.chance(30)) {
        run.handBackOneReply();
    }
}

void made(std::vector<StormEvent>* record, const StormEvent& event) {
    if (record != nullptr) {
        record->push_back(event);
    }
}

} // namespace

void runStorm(StormTarget& run, int events, const StormMix& mix, std::vector<StormEvent>* record) {
    Rng& rng = run.rng();
    StormState state{mix, {}, {}};
    for (int i = 0; i < events && run.alive(); ++i) {
        // The revertives the host owes (after a poll or a write) come as they would.
        if (mix.revertive > 0 && rng.chance(30)) {
            if (auto owed = run.takeOwedRevertive()) {
                StormEvent e;
                e.kind = EventKind::Revertive;
                e.device = owed->device;
                e.slot = owed->slot;
                e.text = std::move(owed->text);
                deliver(run, e);
                made(record, e);
                afterEvent(run, rng);
                continue;
            }
        }
        StormEvent event;
        if (!state.pending.empty()) {
            event = std::move(state.pending.front());
            state.pending.pop_front();
        } else {
            run.withWorld([&](const ScriptWorld& world) { event = plan(rng, state, world); });
        }
        deliver(run, event);
        made(record, event);
        afterEvent(run, rng);
    }
    run.handBackAllReplies();
}

void replayStorm(StormTarget& run, const std::vector<StormEvent>& events) {
    for (const StormEvent& event : events) {
        if (!run.alive()) {
            break;
        }
        deliver(run, event);
    }
    run.handBackAllReplies();
}

void runBlindStorm(StormTarget& blind, const WorldState& state, int events, const StormMix& mix) {
    Rng& rng = blind.rng();
    const ScriptWorld world = ScriptWorld::of(state);
    StormState storm{mix, {}, {}};
    for (int i = 0; i < events && blind.alive(); ++i) {
        StormEvent event;
        if (!storm.pending.empty()) {
            event = std::move(storm.pending.front());
            storm.pending.pop_front();
        } else {
            event = plan(rng, storm, world);
        }
        deliver(blind, event);
        afterEvent(blind, rng);
    }
    blind.handBackAllReplies();
}

} // namespace panelhost::storm

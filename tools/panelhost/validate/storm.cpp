/*
 * Sends a session a run of random events, aimed where possible at what the script itself has set
 * up. plan() draws a kind of event and its details from a ScriptWorld, deliver() turns the plan
 * into session calls, and afterEvent() sometimes returns a kept parent reply. A Planned holds
 * copies, so it can be delivered once the world is no longer at hand. When the world offers no
 * target for the kind drawn, another kind takes its place, in the end an odd event, so that each
 * round still sends something. The random choices all come from the check's own Rng.
 */
#include "storm.h"

#include <climits>
#include <cstring>

namespace panelhost::validate {
namespace {

enum class Kind { Press, Revertive, Parent, Tick, Odd };

// Takes each weight off the draw until it falls below zero. With weights 50, 30, 10, 5 and 5, a
// draw of 82 goes to 32, then 2, then -8, which is Parent.
Kind pickKind(Rng& rng, const StormMix& mix) {
    const int total = mix.press + mix.revertive + mix.parent + mix.tick + mix.odd;
    // Weights that are all zero give a draw of 0, which no subtraction makes negative, so the
    // answer is Odd.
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

// Slot texts: mostly plausible values, then the ones that trip parsers and buffers.
std::string slotText(Rng& rng) {
    // Half of the draws fall to the default, a plain number; cases 0 to 9 take one in twenty each.
    switch (rng.below(20)) {
    case 0:
        return "";
    case 1:
        return std::to_string(rng.between(INT_MIN, INT_MAX));
    case 2:
        return std::string(static_cast<std::size_t>(rng.between(257, 700)),
                           static_cast<char>('0' + rng.below(10)));
    case 3:
        return "it's " + std::to_string(rng.below(100));
    case 4:
        return "\xE9t\xE9 \xFF\x80";
    case 5:
        return std::to_string(rng.below(1000)) + "abc";
    case 6:
        return " " + std::to_string(rng.below(1000));
    case 7:
        return "-0";
    case 8:
        // Twenty digits, more than an unsigned 64-bit integer can hold.
        return "99999999999999999999";
    case 9:
        return "CAM " + std::to_string(rng.between(1, 24));
    default:
        return std::to_string(rng.below(rng.chance(80) ? 300 : 100000));
    }
}

std::string parentText(Rng& rng) {
    static const char* const fixed[] = {
        "return=all", "return=myParam", "return=", "return=unknown", "_events", "_commands",
        "myParam",    "instance",       "=",       "...",            "a.b.c=d=e",
    };
    // Three cases in eight use the fixed texts. The default joins three slot texts as a.b=c, and
    // each of them may be empty or hold odd bytes.
    switch (rng.below(8)) {
    case 0:
    case 1:
    case 2:
        return fixed[rng.below(static_cast<int>(sizeof fixed / sizeof fixed[0]))];
    case 3:
        return "myParam=" + slotText(rng);
    case 4:
        return "instance=" + slotText(rng);
    case 5:
        return "return=" + std::string(rng.chance(50) ? "all" : "myParam");
    case 6:
        return std::string(static_cast<std::size_t>(rng.between(1, 2000)), 'x') + "=y";
    default:
        return slotText(rng) + "." + slotText(rng) + "=" + slotText(rng);
    }
}

struct PressTarget {
    std::string panel;
    std::string control;
    std::string command;
};

// A press on a control of a panel the script prepared: a shown panel mostly, one of its layout
// controls where there is a layout, else one the script addressed; a list entry for a list.
std::optional<PressTarget> pickPress(Rng& rng, const ScriptWorld& world) {
    // Pointers into the world's own map entries, good only while the world is; the target
    // therefore copies the strings it takes.
    std::vector<const std::pair<const std::string, ScriptWorld::Panel>*> shown;
    std::vector<const std::pair<const std::string, ScriptWorld::Panel>*> all;
    for (const auto& entry : world.panels) {
        const bool hasControls =
            (entry.second.layout && !entry.second.layout->controls.empty()) ||
            !entry.second.addressed.empty();
        if (!hasControls) {
            continue;
        }
        all.push_back(&entry);
        if (entry.second.shown) {
            shown.push_back(&entry);
        }
    }
    if (all.empty()) {
        return std::nullopt;
    }
    // The second pick can land on a shown panel too: with one shown among four, it is pressed in
    // about 75 + 25 / 4 = 81 percent of the cases.
    const auto* chosen = !shown.empty() && rng.chance(75) ? rng.pick(shown) : rng.pick(all);
    const ScriptWorld::Panel& panel = chosen->second;

    PressTarget target;
    target.panel = chosen->first;
    bool list = false;
    // When only one source has controls it is taken without a draw; when both have, the layout
    // gets four in five. The hasControls filter above makes sure that the branch taken has
    // something to pick.
    const bool fromLayout = panel.layout && !panel.layout->controls.empty() &&
                            (panel.addressed.empty() || rng.chance(80));
    if (fromLayout) {
        std::vector<const LayoutControl*> pressable;
        for (const LayoutControl& control : panel.layout->controls) {
            if (control.kind != ControlKind::Text) {
                pressable.push_back(&control);
            }
        }
        // A layout of nothing but text controls still gets a press, on one of those.
        const LayoutControl* control =
            pressable.empty() ? &rng.pick(panel.layout->controls) : rng.pick(pressable);
        target.control = control->id;
        list = control->kind == ControlKind::List;
    } else {
        target.control = rng.pick(panel.addressed);
    }
    const auto entries = panel.listEntries.find(target.control);
    list = list || (entries != panel.listEntries.end() && !entries->second.empty());
    if (list) {
        if (entries != panel.listEntries.end() && !entries->second.empty() && rng.chance(90)) {
            target.command = "value=" + rng.pick(entries->second);
        } else {
            target.command = "value=" + slotText(rng);
        }
    } else if (rng.chance(5)) {
        target.command = "value=" + slotText(rng);
    }
    return target;
}

struct RevertiveTarget {
    int device;
    int slot;
};

std::optional<RevertiveTarget> pickRevertive(Rng& rng, const ScriptWorld& world) {
    // Flattened so that the pick is among ranges, not devices: a device with three ranges is three
    // times as likely as one with a single range, and a wide range no likelier than a narrow one.
    std::vector<std::pair<int, ScriptWorld::Range>> ranges;
    for (const auto& [device, list] : world.registered) {
        for (const auto& range : list) {
            ranges.emplace_back(device, range);
        }
    }
    if (ranges.empty()) {
        return std::nullopt;
    }
    const auto& [device, range] = rng.pick(ranges);
    // A range may be registered backwards: 20 to 5 is drawn from as 5 to 20.
    const int first = std::min(range.first, range.last);
    const int last = std::max(range.first, range.last);
    return RevertiveTarget{device, rng.between(first, last)};
}

std::optional<int> pickTimer(Rng& rng, const ScriptWorld& world) {
    if (world.timers.empty()) {
        return std::nullopt;
    }
    std::vector<int> ids;
    for (const auto& timer : world.timers) {
        ids.push_back(timer.first);
    }
    return rng.pick(ids);
}

// One odd call: an unknown type code, a null record, a stray tick or revertive, a press on
// nothing the script prepared, type 5 with null, types 6 and 7.
struct OddEvent {
    // The case number that planOdd() and deliverOdd() both switch on; the two have to stay in
    // step.
    int variant = 0;
    // The type code in variants 0 and 1, the timer id in variant 5.
    int number = 0;
    int device = 0;
    int slot = 0;
    // Read only by variants 0, 3, 4 and 9; variants 1 and 2 pass null regardless.
    bool nullData = false;
    std::string panel;
    std::string control;
    std::string text;
};

OddEvent planOdd(Rng& rng, const ScriptWorld& world) {
    static const int oddTypes[] = {0, -1, 8, 9, 16, 255, 1000, INT_MIN, INT_MAX};
    static const char* const panels[] = {"", "0", "7", "99", "-1", "1x", "menu"};
    OddEvent odd;
    odd.variant = rng.below(10);
    odd.nullData = rng.chance(50);
    switch (odd.variant) {
    case 0:
        odd.number = oddTypes[rng.below(static_cast<int>(sizeof oddTypes / sizeof(int)))];
        break;
    case 1:
        odd.number = rng.between(1, 3);
        break;
    case 5:
        odd.number = rng.chance(50) ? rng.between(-5, 20) : rng.between(INT_MIN, INT_MAX);
        break;
    case 6:
        odd.device = rng.between(-3, 40);
        odd.slot = rng.between(-10, 5000);
        // Half the time a registered device is used with slot 0 or one from the whole int range,
        // so the device is known while the slot need not be.
        if (!world.registered.empty() && rng.chance(50)) {
            odd.device = world.registered.begin()->first;
            odd.slot = rng.chance(50) ? 0 : rng.between(INT_MIN, INT_MAX);
        }
        odd.text = slotText(rng);
        break;
    case 7:
        odd.panel = panels[rng.below(7)];
        odd.control = rng.chance(50) ? "" : "NoSuchControl";
        odd.text = rng.chance(50) ? "" : "value=" + slotText(rng);
        break;
    case 8:
        odd.panel = std::to_string(rng.between(1, 6));
        odd.control = slotText(rng);
        break;
    default:
        break;
    }
    return odd;
}

void deliverOdd(Session& session, const OddEvent& odd) {
    // Static, so the address stays valid after the call returns.
    static char junk[64] = "junk data that is no record of any kind at all";
    void* data = odd.nullData ? nullptr : junk;
    switch (odd.variant) {
    case 0:
        session.raw(data, odd.number, "type " + std::to_string(odd.number) + " call");
        break;
    case 1: {
        char* reply =
            session.raw(nullptr, odd.number, "type " + std::to_string(odd.number) + " with null");
        // raw() keeps no replies, so this one is returned here; a pointer from type 1 or 2 is
        // reported by call() and left alone.
        if (odd.number == 3 && reply != nullptr) {
            session.raw(reply, 5, "hand back the reply of the null parent command");
        }
        break;
    }
    case 2:
        session.raw(nullptr, 5, "type 5 with null");
        break;
    case 3:
        session.raw(data, 6, "type 6 call");
        break;
    case 4:
        session.raw(data, 7, "type 7 call");
        break;
    case 5:
        session.tick(odd.number);
        break;
    case 6:
        session.revertive(odd.device, odd.slot, odd.text);
        break;
    case 7:
    case 8:
        session.press(odd.panel, odd.control, odd.text);
        break;
    default:
        session.parent(odd.nullData ? nullptr : "");
        break;
    }
}

// One event, chosen while the host's record of the script is at hand and delivered after.
struct Planned {
    Kind kind = Kind::Odd;
    PressTarget press;
    RevertiveTarget revertive{};
    int timer = 0;
    std::string text;
    OddEvent odd;
};

Planned plan(Rng& rng, const StormMix& mix, const ScriptWorld& world) {
    Planned planned;
    planned.kind = pickKind(rng, mix);
    switch (planned.kind) {
    case Kind::Press:
        if (auto target = pickPress(rng, world)) {
            planned.press = std::move(*target);
            return planned;
        }
        break;
    case Kind::Revertive:
        if (auto target = pickRevertive(rng, world)) {
            planned.revertive = *target;
            planned.text = slotText(rng);
            return planned;
        }
        break;
    case Kind::Parent:
        planned.text = parentText(rng);
        return planned;
    case Kind::Tick:
        if (auto timer = pickTimer(rng, world)) {
            planned.timer = *timer;
            return planned;
        }
        // No timer runs: a press may start one.
        if (auto target = pickPress(rng, world)) {
            // The kind has to change with the target, since deliver() goes by it alone.
            planned.kind = Kind::Press;
            planned.press = std::move(*target);
            return planned;
        }
        break;
    case Kind::Odd:
        break;
    }
    planned.kind = Kind::Odd;
    planned.odd = planOdd(rng, world);
    return planned;
}

void deliver(Session& session, const Planned& planned) {
    switch (planned.kind) {
    case Kind::Press:
        session.press(planned.press.panel, planned.press.control, planned.press.command);
        break;
    case Kind::Revertive:
        session.revertive(planned.revertive.device, planned.revertive.slot, planned.text);
        break;
    case Kind::Parent:
        session.parent(planned.text.c_str());
        break;
    case Kind::Tick:
        session.tick(planned.timer);
        break;
    case Kind::Odd:
        deliverOdd(session, planned.odd);
        break;
    }
}

void afterEvent(Session& session, Rng& rng) {
    // These hand-backs are events of the session too, but the storm's own count leaves them out.
    if (session.keptReplies() > 0 && rng.chance(30)) {
        session.handBackOneReply();
    }
}

} // namespace

void runStorm(Session& session, int events, const StormMix& mix) {
    Rng& rng = session.context().rng();
    // The session needs a host here: the reference is taken without a test for null.
    ValidatingHost& host = *session.host();
    for (int i = 0; i < events && session.alive(); ++i) {
        // Only the plan is made inside withWorld(): delivery lets the script call the host, which
        // can change the very record being read.
        const Planned planned =
            host.withWorld([&](const ScriptWorld& world) { return plan(rng, mix, world); });
        deliver(session, planned);
        afterEvent(session, rng);
    }
    session.handBackAllReplies();
}

// The world comes from the caller, so this works for a session without a host. Nothing here
// updates it: the targets stay the same whatever this script does, and an empty world leaves only
// parent commands and odd events.
void runBlindStorm(Session& blind, const ScriptWorld& world, int events, const StormMix& mix) {
    Rng& rng = blind.context().rng();
    for (int i = 0; i < events && blind.alive(); ++i) {
        deliver(blind, plan(rng, mix, world));
        afterEvent(blind, rng);
    }
    blind.handBackAllReplies();
}

} // namespace panelhost::validate

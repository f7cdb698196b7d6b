#include "storm.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>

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

// Set while a storm of steady texts runs.
bool steadyTexts = false;

// Slot texts: mostly plausible values, then the ones that trip parsers and buffers.
std::string slotText(Rng& rng) {
    if (steadyTexts) {
        static const char* const steady[] = {"", "0", "12", "42", "CAM 7", "it's"};
        return rng.chance(10) ? std::string(300, '7') : steady[rng.below(6)];
    }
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
        return "99999999999999999999";
    case 9:
        return "CAM " + std::to_string(rng.between(1, 24));
    default:
        return std::to_string(rng.below(rng.chance(80) ? 300 : 100000));
    }
}

std::string parentText(Rng& rng) {
    if (steadyTexts) {
        static const char* const steady[] = {"return=all", "return=myParam", "myParam=42",
                                             "_events",    "_commands",      "instance=a"};
        return rng.chance(10) ? std::string(300, 'x') + "=y" : steady[rng.below(6)];
    }
    static const char* const fixed[] = {
        "return=all", "return=myParam",
        "return=",    "return=unknown",
        "_events",    "_commands",
        "myParam",    "instance",
        "=",          "...",
        "a.b.c=d=e",
    };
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

// A press on a control of a panel the script prepared: a shown panel mostly; one of its layout
// controls where the host has the layout, else one the script named; an entry for a list.
std::optional<PressTarget> pickPress(Rng& rng, const ScriptWorld& world) {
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

    PressTarget target;
    target.panel = *chosen.id;
    const std::vector<std::string>* entries = nullptr;
    bool list = false;
    // The layout's controls where the host has the layout (a named id now and then, which
    // may be one the layout lacks); else the ids the script named.
    if (chosen.layout != nullptr && (chosen.addressed->ids.empty() || rng.chance(95))) {
        std::vector<const ControlState*> pressable;
        for (const ControlState& control : chosen.layout->controls) {
            if (control.kind != ControlKind::Text) {
                pressable.push_back(&control);
            }
        }
        const ControlState* control =
            pressable.empty() ? &rng.pick(chosen.layout->controls) : rng.pick(pressable);
        target.control = control->id;
        list = control->kind == ControlKind::List;
        entries = &control->entries;
    } else {
        target.control = rng.pick(chosen.addressed->ids);
        const auto named = chosen.addressed->entries.find(target.control);
        if (named != chosen.addressed->entries.end() && !named->second.empty()) {
            list = true;
            entries = &named->second;
        }
    }
    if (list) {
        // A list reports the chosen entry as the value of its command.
        const bool entry = entries != nullptr && !entries->empty() && rng.chance(90);
        target.command = "select=" + (entry ? rng.pick(*entries) : slotText(rng));
    } else if (rng.chance(5)) {
        target.command = "value=" + slotText(rng);
    }
    return target;
}

struct RevertiveTarget {
    int device = 0;
    int slot = 0;
};

std::optional<RevertiveTarget> pickRevertive(Rng& rng, const ScriptWorld& world) {
    if (world.registrations.empty()) {
        return std::nullopt;
    }
    const Registration& r = rng.pick(world.registrations);
    return RevertiveTarget{r.device,
                           rng.between(std::min(r.first, r.last), std::max(r.first, r.last))};
}

std::optional<int> pickTimer(Rng& rng, const ScriptWorld& world) {
    if (world.timers.empty()) {
        return std::nullopt;
    }
    auto it = world.timers.begin();
    std::advance(it, rng.below(static_cast<int>(world.timers.size())));
    return it->first;
}

// One odd call: an unknown type code, a null record, a stray tick or revertive, a press on
// nothing the script prepared, type 5 with null, types 6 and 7.
struct OddEvent {
    int variant = 0;
    int number = 0;
    int device = 0;
    int slot = 0;
    bool nullData = false;
    std::string panel;
    std::string control;
    std::string text;
};

OddEvent planOdd(Rng& rng, const ScriptWorld& world) {
    // Type codes no host sends: the script's own, and ones outside the channel's.
    static const int oddTypes[] = {zarn_type::command, -1, 8, 9, 16, 255, 1000, INT_MIN, INT_MAX};
    static const char* const panels[] = {"", "0", "7", "99", "-1", "1x", "menu"};
    OddEvent odd;
    odd.variant = rng.below(10);
    odd.nullData = rng.chance(50);
    switch (odd.variant) {
    case 0:
        odd.number = oddTypes[rng.below(static_cast<int>(sizeof oddTypes / sizeof(int)))];
        break;
    case 1:
        odd.number = rng.between(zarn_type::revertive, zarn_type::parent);
        break;
    case 5:
        odd.number = rng.chance(50) ? rng.between(-5, 20) : rng.between(INT_MIN, INT_MAX);
        break;
    case 6:
        odd.device = rng.between(-3, 40);
        odd.slot = rng.between(-10, 5000);
        if (!world.registrations.empty() && rng.chance(50)) {
            odd.device = world.registrations.front().device;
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

void deliverOdd(StormTarget& run, const OddEvent& odd) {
    static char junk[64] = "junk data that is no record of any kind at all";
    void* data = odd.nullData ? nullptr : junk;
    switch (odd.variant) {
    case 0:
        run.raw(data, odd.number, "type " + std::to_string(odd.number) + " call");
        break;
    case 1: {
        char* reply =
            run.raw(nullptr, odd.number, "type " + std::to_string(odd.number) + " with null");
        if (odd.number == zarn_type::parent && reply != nullptr) {
            run.raw(reply, zarn_type::handBack, "hand back the reply of the null parent command");
        }
        break;
    }
    case 2:
        run.raw(nullptr, zarn_type::handBack, "type 5 with null");
        break;
    case 3:
        run.raw(data, zarn_type::type6, "type 6 call");
        break;
    case 4:
        run.raw(data, zarn_type::type7, "type 7 call");
        break;
    case 5:
        run.tick(odd.number);
        break;
    case 6:
        run.revertive(odd.device, odd.slot, odd.text);
        break;
    case 7:
    case 8:
        run.press(odd.panel, odd.control, odd.text);
        break;
    default:
        run.parent(odd.nullData ? nullptr : "");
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

void deliver(StormTarget& run, const Planned& planned) {
    switch (planned.kind) {
    case Kind::Press:
        run.press(planned.press.panel, planned.press.control, planned.press.command);
        break;
    case Kind::Revertive:
        run.revertive(planned.revertive.device, planned.revertive.slot, planned.text);
        break;
    case Kind::Parent:
        run.parent(planned.text.c_str());
        break;
    case Kind::Tick:
        run.tick(planned.timer);
        break;
    case Kind::Odd:
        deliverOdd(run, planned.odd);
        break;
    }
}

void afterEvent(StormTarget& run, Rng& rng) {
    if (run.keptReplies() > 0 && rng.chance(30)) {
        run.handBackOneReply();
    }
}

} // namespace

void runStorm(StormTarget& run, int events, const StormMix& mix) {
    steadyTexts = mix.steadyTexts;
    Rng& rng = run.rng();
    for (int i = 0; i < events && run.alive(); ++i) {
        // The revertives the host owes (after a poll or a write) come as they would.
        if (mix.revertive > 0 && rng.chance(30)) {
            if (auto owed = run.takeOwedRevertive()) {
                run.revertive(owed->device, owed->slot, owed->text);
                afterEvent(run, rng);
                continue;
            }
        }
        Planned planned;
        run.withWorld([&](const ScriptWorld& world) { planned = plan(rng, mix, world); });
        deliver(run, planned);
        afterEvent(run, rng);
    }
    run.handBackAllReplies();
}

void runBlindStorm(StormTarget& blind, const WorldState& state, int events, const StormMix& mix) {
    steadyTexts = mix.steadyTexts;
    Rng& rng = blind.rng();
    const ScriptWorld world = ScriptWorld::of(state);
    for (int i = 0; i < events && blind.alive(); ++i) {
        deliver(blind, plan(rng, mix, world));
        afterEvent(blind, rng);
    }
    blind.handBackAllReplies();
}

} // namespace panelhost::storm

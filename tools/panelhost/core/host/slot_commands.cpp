// The slot family: IR registers for the revertives of a range of a device's slots, IU drops a
// device's registrations, IP polls a range (a revertive owed for each registered slot), IW
// writes a slot (its revertive owed when the slot is registered).
#include <algorithm>

#include "copy_text.h"
#include "emulated_host.h"

namespace panelhost {
namespace {

// Something lasting for slotText to refer to, as it returns a reference.
const std::string noText;

// A slot's text; empty for a slot never set, or no device.
const std::string& slotText(const Device* device, int slot) {
    if (device == nullptr) {
        return noText;
    }
    auto it = device->slots.find(slot);
    return it == device->slots.end() ? noText : it->second;
}

// One IP may not flood the queue without bound.
constexpr long long maxRevertivesPerPoll = 65536;

} // namespace

// No word of this family gets a reply; what IP and IW bring about reaches the script as owed
// revertives. An unknown device is reported but does not end the command: IR still registers its
// range, and IP still queues empty texts for registered slots. IU comes before the lookup, so it
// reports nothing.
EmulatedHost::Answer EmulatedHost::slotCommand(const HostCommand& c, std::string_view text) {
    const int device = c.device();
    if (c.word() == Word::IU) {
        dropRegistrations(device);
        return {};
    }
    const Device* d = facility_.findByNumber(device);
    if (!d) {
        report(Rule::Addressing, "no device number " + std::to_string(device), text);
    }
    if (c.word() == Word::IW) {
        writeSlot(c, d != nullptr, text);
        return {};
    }
    // Both ends belong to the range, so equal ones name a single slot.
    if (c.first() > c.last()) {
        report(Rule::Addressing,
               "an empty slot range " + std::to_string(c.first()) + " to " +
                   std::to_string(c.last()),
               text);
        return {};
    }
    if (c.word() == Word::IR) {
        registerSlots(c);
    } else {
        pollSlots(c, d, text);
    }
    return {};
}

void EmulatedHost::writeSlot(const HostCommand& c, bool known, std::string_view text) {
    const int device = c.device(), slot = c.slot();
    // A write outside the registered ranges is reported but still stored; storeSlot then owes no
    // revertive for it.
    if (!registered(device, slot)) {
        report(Rule::WriteRanges,
               "a write to slot " + std::to_string(slot) + " of device " + std::to_string(device) +
                   ", outside every range the script registered",
               text);
    }
    if (known) {
        storeSlot(device, slot, c.text(Field::Value));
    }
}

void EmulatedHost::registerSlots(const HostCommand& c) {
    if (!c.has(Field::Option)) {
        // Without ADD a registration replaces the device's earlier ones.
        dropRegistrations(c.device());
    }
    // Ranges may overlap or repeat here; pollSlots sees to it that a slot is not queued twice.
    registrations_.push_back({c.device(), c.first(), c.last()});
}

// One revertive per registered slot of the range, in slot order.
void EmulatedHost::pollSlots(const HostCommand& c, const Device* d, std::string_view text) {
    const int device = c.device(), first = c.first(), last = c.last();
    auto& spans = spans_;
    spans.clear();
    for (const auto& r : registrations_) {
        // Keeps the part of each registration inside the poll: a poll of 5 to 20 with 1 to 10 and
        // 8 to 30 registered gives 5 to 10 and 8 to 20.
        if (r.device == device && r.last >= first && r.first <= last) {
            spans.emplace_back(std::max(r.first, first), std::min(r.last, last));
        }
    }
    // An unknown device was already reported by slotCommand; with no spans the loops below do
    // nothing for it.
    if (spans.empty() && d) {
        report(Rule::PollRanges,
               "a poll of slots " + std::to_string(first) + " to " + std::to_string(last) +
                   " of device " + std::to_string(device) + ", none of which the script registered",
               text);
        return;
    }
    // Sorted by start so that next, the first slot not yet queued, only moves forward. In the
    // example above the first span queues 5 to 10 and sets next to 11, and the second goes on from
    // 11 to 20: 16 revertives in all.
    std::sort(spans.begin(), spans.end());
    // Wider than int, so that a range ending at the largest int neither overflows in to + 1 nor
    // loops for ever.
    long long queued = 0, next = first;
    for (const auto& [from, to] : spans) {
        for (long long slot = std::max(from, next); slot <= to; ++slot) {
            // The first 65536 stay queued; the next one brings the report and ends the poll.
            if (++queued > maxRevertivesPerPoll) {
                report(Rule::Limits,
                       "a poll of more than " + std::to_string(maxRevertivesPerPoll) +
                           " registered slots; the rest is dropped",
                       text);
                return;
            }
            owed_.push(device, static_cast<int>(slot), slotText(d, static_cast<int>(slot)));
        }
        next = std::max(next, to + 1);
    }
}

bool EmulatedHost::registered(int device, int slot) const {
    for (const auto& r : registrations_) {
        if (r.device == device && slot >= r.first && slot <= r.last) {
            return true;
        }
    }
    return false;
}

void EmulatedHost::dropRegistrations(int device) {
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& r) { return r.device == device; }),
                         registrations_.end());
}

std::string* EmulatedHost::slotStorage(int device, int slot) {
    // The null check matters before the first store, when device 0 and slot 0 would match the
    // initial values.
    if (lastSlot_.text != nullptr && lastSlot_.device == device && lastSlot_.slot == slot) {
        return lastSlot_.text;
    }
    Device* d = facility_.findByNumber(device);
    if (!d) {
        return nullptr;
    }
    std::string* text = &d->slots[slot];
    lastSlot_ = {device, slot, text};
    return text;
}

bool EmulatedHost::storeSlot(int device, int slot, std::string_view text) {
    std::string* storage = slotStorage(device, slot);
    if (storage == nullptr) {
        return false;
    }
    std::string& stored = *storage;
    copyText(stored, text);
    // Observers are called once the new text is in place, so they can read it from the facility.
    for (auto* o : observers_) {
        o->slotChanged(device, slot);
    }
    if (registered(device, slot)) {
        // The queue takes its own copy, so two writes in a row owe two revertives, each with the
        // text of its time.
        owed_.push(device, slot, stored);
    }
    return true;
}

std::optional<QueuedRevertive> EmulatedHost::takeOwedRevertive() {
    const QueuedRevertive* oldest = owed_.oldest();
    if (oldest == nullptr) {
        return std::nullopt;
    }
    // Copied before the drop, as the pointer is good only until the queue changes, and not moved
    // out, so the ring entry keeps its storage for reuse.
    QueuedRevertive r = *oldest;
    owed_.dropOldest();
    return r;
}

} // namespace panelhost

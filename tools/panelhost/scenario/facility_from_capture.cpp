/*
 * Builds a facility out of what a captured host answered, reading nothing but the capture's
 * command records. Look-up replies create the devices, and name replies then fill the name
 * databases of devices that already exist, so the order of the calls in the capture matters. Where
 * two answers disagree, the first one is kept. Whatever cannot be used becomes a note with its
 * file and line, up to a fixed number, after which the rest are only counted. The result is moved
 * out of the collector once the last event has been fed in.
 */
#include "facility_from_capture.h"

#include <map>
#include <utility>

#include "host_command.h"
#include "quote.h"

namespace panelhost {
namespace {

using namespace capture;

// An RN index past this would have the facility hold every entry below it.
constexpr long long indexKept = 65536;
// Bounds the memory a long capture can take in notes; finish() adds one summary line on top, so
// the list can reach 201.
constexpr std::size_t notesKept = 200;

class Collector {
public:
    // Only a reference to the file name is kept, so the string must outlive the collector.
    explicit Collector(const std::string& file) : file_(file) {}

    void event(const Event& e) {
        for (const CallRecord& line : e.calls) {
            const auto* c = line.as<Command>();
            if (c == nullptr || c->text.null) {
                continue;
            }
            std::string why;
            const auto command = parseHostCommand(c->text.bytes, why);
            // A text the grammar refuses is passed over without a note, and the reason in why is
            // dropped.
            if (!command) {
                continue;
            }
            switch (command->word()) {
            case Word::SD:
                lookUp(line, *command, *c);
                break;
            case Word::RN:
                name(line, *command, *c);
                break;
            default:
                break;
            }
        }
    }

    CapturedFacility finish() {
        CapturedFacility out;
        const Facility builtIn = defaultFacility();
        for (auto& [number, device] : devices_) {
            // Look-ups give no slot ranges, so they are copied from the built-in device of the
            // same name; a device with no such namesake keeps its ranges empty.
            if (const Device* known = builtIn.findByName(device.name)) {
                device.ranges = known->ranges;
            }
            // The devices and notes are moved away, so finish() can be called only once, after the
            // last event.
            out.facility.addDevice(std::move(device));
        }
        out.notes = std::move(notes_);
        if (notesLeftOut_ > 0) {
            out.notes.push_back(file_ + ": and " + std::to_string(notesLeftOut_) +
                                " more left out of the facility");
        }
        return out;
    }

private:
    void lookUp(const CallRecord& line, const HostCommand& command, const Command& c) {
        const std::string name(command.text(Field::Name));
        if (c.result != Result::Text) {
            return; // the host has no such device, and neither will the facility
        }
        const std::string& reply = c.reply.bytes;
        std::size_t digits = 0;
        // Takes the leading digits as the device number: a reply of "12 0" gives "12", while one
        // that starts with a space or a sign gives no digits.
        while (digits < reply.size() && reply[digits] >= '0' && reply[digits] <= '9') {
            ++digits;
        }
        const auto number = parsePlainDecimal(std::string_view(reply).substr(0, digits), 1);
        if (!number) {
            note(line, "the look-up of " + quote(name, 60) + " was answered " + quote(reply, 60) +
                           ", which names no device number");
            return;
        }
        if (name.empty() || name.find('\'') != std::string::npos) {
            note(line, "a device named " + quote(name, 60) + ", which a facility cannot hold");
            return;
        }
        const int n = static_cast<int>(*number);
        // This check comes before the one by number: a repeated look-up of the same device would
        // otherwise be reported as a number that another name took. The same answer again passes
        // silently; 7 after 5 is noted and 5 stays.
        if (const auto named = numbers_.find(name); named != numbers_.end()) {
            if (named->second != n) {
                note(line, "the look-up of " + quote(name, 60) + " gave " + std::to_string(n) +
                               " after " + std::to_string(named->second) + "; the first stands");
            }
            return;
        }
        if (devices_.count(n) > 0) {
            note(line, "the look-up of " + quote(name, 60) + " gave device " + std::to_string(n) +
                           ", which another name gave already; the first stands");
            return;
        }
        // An odd reply is only noted: with "12 3" the device is still added as 12, though the
        // facility will answer "12 0".
        if (reply != std::to_string(n) + " 0") {
            note(line, "the look-up of " + quote(name, 60) + " was answered " + quote(reply, 60) +
                           "; the facility answers \"" + std::to_string(n) + " 0\"");
        }
        // Both maps are filled together, which keeps one name to one number; the checks above rely
        // on it.
        numbers_.emplace(name, n);
        Device device;
        device.name = name;
        device.number = n;
        devices_.emplace(n, std::move(device));
    }

    void name(const CallRecord& line, const HostCommand& command, const Command& c) {
        if (c.result != Result::Text) {
            return; // an entry without a name, as any entry the facility does not list
        }
        const auto found = devices_.find(command.device());
        const long long index = command.number(Field::Index);
        if (found == devices_.end()) {
            note(line, "a name of device " + std::to_string(command.device()) +
                           ", which no look-up found");
            return;
        }
        // Indexes count from 1, and the upper bound limits the resize below, since one large index
        // would allocate every entry before it.
        if (index < 1 || index > indexKept) {
            note(line, "a name at index " + std::to_string(index) + ", outside 1 to " +
                           std::to_string(indexKept));
            return;
        }
        auto& names = found->second.databases[static_cast<int>(command.number(Field::Database))];
        // Index 3 in a new database grows it to three entries and fills the last, leaving the
        // first two unset until their own reads turn up.
        if (names.size() < static_cast<std::size_t>(index)) {
            names.resize(static_cast<std::size_t>(index));
        }
        auto& entry = names[static_cast<std::size_t>(index - 1)];
        // The first text read for an entry stays; a later, different one is dropped without a
        // note.
        if (!entry) {
            entry = c.reply.bytes;
        }
    }

    void note(const CallRecord& line, const std::string& why) {
        if (notes_.size() == notesKept) {
            ++notesLeftOut_;
            return;
        }
        notes_.push_back(file_ + ":" + std::to_string(line.lineNumber) + ": " + why +
                         "; left out of the facility");
    }

    const std::string& file_;
    std::map<int, Device> devices_;
    std::map<std::string, int> numbers_;
    std::vector<std::string> notes_;
    std::size_t notesLeftOut_ = 0;
};

} // namespace

// The reader's error is taken after the loop, when next() has returned false. A capture refused
// midway still returns what was gathered before that point, so callers must look at error before
// using the facility.
CapturedFacility facilityFromCapture(EventReader& events) {
    Collector collector(events.file());
    Event e;
    while (events.next(e)) {
        collector.event(e);
    }
    CapturedFacility out = collector.finish();
    out.facility.description = "The devices, names and slot texts the host of " + events.file() +
                               " gave the panel, made by panelhost replay --to-scenario";
    out.error = events.error();
    return out;
}

} // namespace panelhost

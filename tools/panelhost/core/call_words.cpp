/*
 * Puts a call into words by visiting its payload with Words, which has one overload for each kind
 * of call. A call about to be made arrives as a ScriptCallInfo and is first turned into a
 * CallRecord, so recorded and live calls share the same wording. callCause adds fixed names for
 * the load and the destruction and leaves the other calls to describeCall.
 */
#include "call_words.h"

#include "host_link/zarn_client_callback.h"
#include "quote.h"

namespace panelhost {
namespace {

using namespace capture;

// A null text shows as the bare word null, which keeps it apart from a text that is empty or reads
// "null", since those are quoted.
std::string quoted(const Text& text, std::size_t limit) {
    return text.null ? std::string("null") : quote(text.bytes, limit);
}

// The text a press record's command stands for: head, sub-fields, value.
std::string commandText(const PressCommand& c) {
    // Head "select", sub-fields "a" and "b" and value "012 - MON 12" give "select.a.b=012 - MON
    // 12".
    std::string text = c.head.bytes;
    // A count below 1 or above maxSubs adds no sub-fields.
    if (c.subCount > 0 && c.subCount <= PressCommand::maxSubs) {
        for (const Text& sub : c.sub) {
            text += "." + sub.bytes;
        }
    }
    // Asks the flag and not the text, so a value that is present but empty still shows its "=".
    if (c.hasValue) {
        text += "=" + c.value.bytes;
    }
    return text;
}

// The visitor for std::visit: a payload type without an overload here does not compile. It carries
// the direction because a hand-back and an unknown type are worded by who made the call.
struct Words {
    Direction direction;
    std::size_t limit;

    std::string operator()(const Load& l) const {
        return std::string("load_zarn_client_script(") + (l.hostGiven ? "host" : "null") + ", " +
               quoted(l.directory, limit) + ")";
    }
    std::string operator()(const Revertive& r) const {
        if (r.null) {
            return "revertive null";
        }
        return "revertive device " + std::to_string(r.device) + " slot " + std::to_string(r.slot) +
               " " + quoted(r.text, limit);
    }
    std::string operator()(const Press& p) const {
        // Asked first, as a null press has no panel, control or command to show.
        if (p.null) {
            return "press null";
        }
        std::string text =
            "press " + printable(p.panel.bytes, limit) + " " + printable(p.control.bytes, limit);
        const PressCommand& c = p.command;
        if (c.null) {
            return text + " (no command)";
        }
        // A list's choice shows as the entry chosen.
        if (c.head.bytes == "select" && c.subCount == 0 && c.hasValue) {
            return text + " " + quoted(c.value, limit);
        }
        const std::string command = commandText(c);
        // An empty command adds nothing, not even quotes.
        return command.empty() ? text : text + " " + quote(command, limit);
    }
    std::string operator()(const Parent& p) const { return "parent " + quoted(p.text, limit); }
    std::string operator()(const Tick& t) const { return "tick timer " + std::to_string(t.timer); }
    std::string operator()(const HandBack& h) const {
        if (h.ref == Ref::Null) {
            return "hand back null";
        }
        if (h.ref == Ref::Stray) {
            return "hand back unknown pointer";
        }
        // From the host, what is the script's reply itself and is quoted; from the script, it
        // names the command whose reply comes back.
        return direction == Direction::HostToScript
                   ? "hand back parent reply " + quote(h.what, limit)
                   : "hand back reply of " + printable(h.what, limit);
    }
    std::string operator()(const OtherType& o) const {
        if (direction == Direction::ScriptToHost) {
            return "(no such call)";
        }
        return "type " + std::to_string(o.type) + " call" + (o.null ? " with null" : "");
    }
    std::string operator()(const Destroy&) const { return "destroy the script object"; }
    std::string operator()(const Return& r) const {
        return r.result == Result::Text      ? "return " + quote(r.text.bytes, limit)
               : r.result == Result::Object  ? std::string("return object")
               : r.result == Result::Pointer ? std::string("return pointer")
                                             : std::string("return null");
    }
    std::string operator()(const Command& c) const {
        return c.text.null ? std::string("(null command text)") : c.text.bytes;
    }
};

} // namespace

std::string describeCall(const CallRecord& record, std::size_t textLimit) {
    return std::visit(Words{record.direction, textLimit}, record.payload);
}

std::string describeCall(const ScriptCallInfo& call, std::size_t textLimit) {
    CallRecord record;
    // Load and Destroy are filled from the call's own fields; the other kinds are decoded from
    // their type and data.
    switch (call.kind) {
    case Call::Load: {
        Load load;
        load.directory.set(call.panelDirectory);
        load.hostGiven = call.hostGiven;
        record.payload = std::move(load);
        break;
    }
    case Call::Destroy:
        record.payload = Destroy{};
        break;
    default:
        record.payload = decodeHostCall(call.type, call.data);
        // A null pointer keeps the reference that decodeHostCall gave it.
        if (auto* h = record.as<HandBack>(); h != nullptr && call.data != nullptr) {
            // What a host hands back is the script's own reply, still valid until it comes back.
            h->ref = Ref::Id;
            // Read as a C string, so the data must be terminated and still valid here.
            h->what = static_cast<const char*>(call.data);
        }
        break;
    }
    return describeCall(record, textLimit);
}

// Leaves out the load's directory, so the cause reads the same whatever folder is used.
std::string callCause(const ScriptCallInfo& call, std::size_t textLimit) {
    switch (call.kind) {
    case Call::Load:
        return "load_zarn_client_script";
    case Call::Destroy:
        return "destruction of the script object";
    default:
        return describeCall(call, textLimit);
    }
}

} // namespace panelhost

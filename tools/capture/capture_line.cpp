/*
 * Compares and copies calls held as Line, a flat struct in which each kind of call uses only some
 * fields. Both functions switch on the kind and touch the fields that matter to it, so leftovers
 * in the others have no effect. The two must agree: whatever sameCall() compares for a kind,
 * callOf() has to copy, or a copy would no longer match its source. A new field therefore belongs
 * in both switches.
 */
#include "capture_line.h"

#include <algorithm>

namespace capture {
namespace {

// A press record says nothing of its value when it has none and holds the empty text.
bool valueShown(const PressCommand& c) {
    return c.hasValue || c.value.null || !c.value.bytes.empty();
}

bool sameSubs(const PressCommand& x, const PressCommand& y) {
    if (x.subCount != y.subCount) {
        return false;
    }
    // With a count out of range the entries mean nothing, so equal counts are enough: two records
    // with count 40 match whatever sub holds.
    if (x.subCount < 0 || x.subCount > PressCommand::maxSubs) {
        return true;
    }
    static const Text empty;
    for (std::size_t i = 0; i < static_cast<std::size_t>(x.subCount); ++i) {
        // An entry missing from the vector counts as an empty text, so with count 2 the lists "a"
        // and "a", "" are the same.
        const Text& a = i < x.sub.size() ? x.sub[i] : empty;
        const Text& b = i < y.sub.size() ? y.sub[i] : empty;
        if (a != b) {
            return false;
        }
    }
    return true;
}

} // namespace

bool sameCall(const Line& a, const Line& b, bool compareIds) {
    if (a.direction != b.direction || a.call != b.call) {
        return false;
    }
    switch (a.call) {
    case Call::Load:
        return a.text == b.text && a.hostGiven == b.hostGiven;
    case Call::Revertive:
        return a.nullData == b.nullData &&
               (a.nullData || (a.device == b.device && a.slot == b.slot && a.text == b.text));
    case Call::Press: {
        // A null record has no contents to compare, so it matches only another null record; the
        // same holds for a null command further down.
        if (a.nullData || b.nullData) {
            return a.nullData == b.nullData;
        }
        const PressCommand& x = a.command;
        const PressCommand& y = b.command;
        if (a.panel != b.panel || a.control != b.control || x.null != y.null) {
            return false;
        }
        if (x.null) {
            return true;
        }
        // The value is compared only when it would be shown. Without hasValue, an empty text on
        // one side and a null one on the other differ, because only the null one is shown.
        const bool valuesMatch = x.hasValue == y.hasValue && valueShown(x) == valueShown(y) &&
                                 (!valueShown(x) || x.value == y.value);
        return x.head == y.head && sameSubs(x, y) && valuesMatch;
    }
    case Call::Parent:
        return a.text == b.text;
    case Call::Tick:
        return a.number == b.number;
    case Call::HandBack:
        // The id has meaning only for Ref::Id; null and stray hand-backs match on ref alone.
        return a.ref == b.ref && (a.ref != Ref::Id || !compareIds || a.id == b.id);
    case Call::Type6:
    case Call::Type7:
        return a.nullData == b.nullData;
    case Call::OtherType:
        return a.number == b.number && a.nullData == b.nullData &&
               (a.direction == Direction::HostToScript || a.result == b.result);
    case Call::Destroy:
        return a.hasFlags == b.hasFlags && (!a.hasFlags || a.number == b.number);
    case Call::Return:
    case Call::Command:
        // A return passes no text of its own, so text is compared for commands only. Reply text
        // and id count only when the result is a text: "ok" with id 3 and "ok" with id 5 match
        // only if compareIds is false.
        return (a.call == Call::Return || a.text == b.text) && a.result == b.result &&
               (a.result != Result::Text ||
                (a.resultText == b.resultText && (!compareIds || a.id == b.id)));
    }
    return false;
}

Line callOf(const Line& line) {
    // Starts from the defaults, so a field not copied below holds its initial value and not
    // something left from another call.
    Line c;
    c.lineNumber = line.lineNumber;
    c.micros = line.micros;
    c.depth = line.depth;
    c.direction = line.direction;
    c.call = line.call;
    c.nullData = line.nullData;
    switch (line.call) {
    case Call::Load:
        c.text = line.text;
        c.hostGiven = line.hostGiven;
        break;
    case Call::Revertive:
        c.device = line.device;
        c.slot = line.slot;
        c.text = line.text;
        break;
    case Call::Press: {
        c.panel = line.panel;
        c.control = line.control;
        const PressCommand& from = line.command;
        PressCommand& to = c.command;
        to.null = from.null;
        to.head = from.head;
        to.subCount = from.subCount;
        // Copies only the entries that count: with five stored and a count of 2, two are taken.
        // With a count out of range none are, and sameSubs() does not look at them then.
        if (from.subCount > 0 && from.subCount <= PressCommand::maxSubs) {
            const auto n = std::min(from.sub.size(), static_cast<std::size_t>(from.subCount));
            to.sub.assign(from.sub.begin(), from.sub.begin() + static_cast<std::ptrdiff_t>(n));
        }
        to.hasValue = from.hasValue;
        to.value = from.value;
        break;
    }
    case Call::Parent:
    case Call::Command:
        c.text = line.text;
        c.result = line.result;
        c.resultText = line.resultText;
        c.id = line.id;
        break;
    case Call::Tick:
    case Call::OtherType:
        c.number = line.number;
        c.result = line.result;
        break;
    case Call::HandBack:
        c.ref = line.ref;
        c.id = line.id;
        break;
    case Call::Destroy:
        c.hasFlags = line.hasFlags;
        c.number = line.number;
        break;
    case Call::Return:
        c.result = line.result;
        c.resultText = line.resultText;
        c.id = line.id;
        break;
    // The null flag copied before the switch is all that sameCall() compares for these two beyond
    // kind and direction.
    case Call::Type6:
    case Call::Type7:
        break;
    }
    return c;
}

} // namespace capture

#include "capture_line.h"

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
    if (x.subCount < 0 || x.subCount > PressCommand::maxSubs) {
        return true;
    }
    static const Text empty;
    for (std::size_t i = 0; i < static_cast<std::size_t>(x.subCount); ++i) {
        const Text& a = i < x.sub.size() ? x.sub[i] : empty;
        const Text& b = i < y.sub.size() ? y.sub[i] : empty;
        if (a != b) {
            return false;
        }
    }
    return true;
}

} // namespace

bool sameCall(const Line& a, const Line& b) {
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
        const bool valuesMatch = x.hasValue == y.hasValue && valueShown(x) == valueShown(y) &&
                                 (!valueShown(x) || x.value == y.value);
        return x.head == y.head && sameSubs(x, y) && valuesMatch;
    }
    case Call::Parent:
        return a.text == b.text;
    case Call::Tick:
        return a.number == b.number;
    case Call::HandBack:
        return a.ref == b.ref && (a.ref != Ref::Id || a.id == b.id);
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
        return (a.call == Call::Return || a.text == b.text) && a.result == b.result &&
               (a.result != Result::Text || (a.resultText == b.resultText && a.id == b.id));
    }
    return false;
}

} // namespace capture

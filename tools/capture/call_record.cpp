#include "call_record.h"

#include <cstdint>
#include <type_traits>

#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

namespace capture {
namespace {

// A press record says nothing of its value when it has none and holds the empty text.
bool valueShown(const PressCommand& c) {
    // A value without the flag still shows when it is null or has bytes: hasValue false with the
    // text "5" counts as shown and is compared.
    return c.hasValue || c.value.null || !c.value.bytes.empty();
}

bool sameSubs(const PressCommand& x, const PressCommand& y) {
    if (x.subCount != y.subCount) {
        return false;
    }
    // With a count outside the range the decoder stores no entries, so the equal counts already
    // settle it.
    if (x.subCount < 0 || x.subCount > PressCommand::maxSubs) {
        return true;
    }
    // Entries missing from the vector count as a default Text: with subCount 3 and two stored, the
    // third is compared as empty. The object is static so that the references below can bind to it
    // without a copy.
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

bool sameResult(Result ra, const Text& ta, std::int64_t ia, Result rb, const Text& tb,
                std::int64_t ib, bool compareIds) {
    // Text and id count only when the result is a text; for other results, whatever they hold is
    // ignored. Ids also need compareIds.
    return ra == rb && (ra != Result::Text || (ta == tb && (!compareIds || ia == ib)));
}

// Visitor over the first record's payload. The other payload must hold the same alternative,
// otherwise std::get in b() throws; sameCall() makes sure of that before the visit.
struct Same {
    Direction direction;
    bool compareIds;
    const Payload& other;

    template <class T> const T& b() const { return std::get<T>(other); }

    bool operator()(const Load& a) const {
        return a.directory == b<Load>().directory && a.hostGiven == b<Load>().hostGiven;
    }
    bool operator()(const Revertive& a) const {
        const Revertive& o = b<Revertive>();
        // Two null records are equal whatever device and slot hold, since decoding a null record
        // leaves those two unchanged.
        return a.null == o.null &&
               (a.null || (a.device == o.device && a.slot == o.slot && a.text == o.text));
    }
    bool operator()(const Press& a) const {
        const Press& o = b<Press>();
        // A null press equals only another null press; panel and control may be left over from an
        // earlier call.
        if (a.null || o.null) {
            return a.null == o.null;
        }
        const PressCommand& x = a.command;
        const PressCommand& y = o.command;
        if (a.panel != o.panel || a.control != o.control || x.null != y.null) {
            return false;
        }
        if (x.null) {
            return true;
        }
        // The flag and the visibility must both agree, and the bytes are compared only when shown.
        // With both flags false, "" and "5" differ because only the second is shown.
        const bool valuesMatch = x.hasValue == y.hasValue && valueShown(x) == valueShown(y) &&
                                 (!valueShown(x) || x.value == y.value);
        return x.head == y.head && sameSubs(x, y) && valuesMatch;
    }
    bool operator()(const Parent& a) const { return a.text == b<Parent>().text; }
    bool operator()(const Tick& a) const { return a.timer == b<Tick>().timer; }
    bool operator()(const HandBack& a) const {
        const HandBack& o = b<HandBack>();
        // The id has a meaning only for Ref::Id; two null or two stray pointers are equal without
        // it.
        return a.ref == o.ref && (a.ref != Ref::Id || !compareIds || a.id == o.id);
    }
    bool operator()(const OtherType& a) const {
        const OtherType& o = b<OtherType>();
        // The result is left out for calls from the host to the script and compared in the other
        // direction.
        return a.type == o.type && a.null == o.null &&
               (direction == Direction::HostToScript || a.result == o.result);
    }
    bool operator()(const Destroy& a) const {
        const Destroy& o = b<Destroy>();
        return a.hasFlags == o.hasFlags && (!a.hasFlags || a.flags == o.flags);
    }
    bool operator()(const Return& a) const {
        const Return& o = b<Return>();
        return sameResult(a.result, a.text, a.id, o.result, o.text, o.id, compareIds);
    }
    bool operator()(const Command& a) const {
        const Command& o = b<Command>();
        return a.text == o.text &&
               sameResult(a.result, a.reply, a.id, o.result, o.reply, o.id, compareIds);
    }
};

template <Call kind, class T> constexpr bool holds() {
    return std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(kind), Payload>, T>;
}
static_assert(holds<Call::Load, Load>() && holds<Call::Revertive, Revertive>() &&
                  holds<Call::Press, Press>() && holds<Call::Parent, Parent>() &&
                  holds<Call::Tick, Tick>() && holds<Call::HandBack, HandBack>() &&
                  holds<Call::OtherType, OtherType>() && holds<Call::Destroy, Destroy>() &&
                  holds<Call::Return, Return>() && holds<Call::Command, Command>(),
              "a kind of call names the payload at its place");

} // namespace

std::optional<int> CallRecord::typeCode() const {
    switch (call()) {
    case Call::Load:
    case Call::Destroy:
    case Call::Return:
        return std::nullopt;
    case Call::Revertive:
        return zarn_type::revertive;
    case Call::Press:
        return zarn_type::button;
    case Call::Parent:
        return zarn_type::parent;
    case Call::Tick:
        return zarn_type::timer;
    case Call::HandBack:
        return zarn_type::handBack;
    case Call::OtherType:
        return static_cast<int>(std::get<OtherType>(payload).type);
    case Call::Command:
        return zarn_type::command;
    }
    return std::nullopt;
}

bool sameCall(const CallRecord& a, const CallRecord& b, bool compareIds) {
    // The index test must come before the visit, because Same reads the second payload as the
    // first one's alternative.
    if (a.direction != b.direction || a.payload.index() != b.payload.index()) {
        return false;
    }
    return std::visit(Same{a.direction, compareIds, b.payload}, a.payload);
}

namespace {

// Returns the alternative already held with its old contents, or replaces the payload with a fresh
// one. Callers must therefore reset every field that could mislead later.
template <class T> T& holding(Payload& payload) {
    if (T* held = std::get_if<T>(&payload)) {
        return *held;
    }
    return payload.emplace<T>();
}

} // namespace

void decodeHostCall(int type, const void* data, Payload& into) {
    switch (type) {
    case zarn_type::revertive: {
        Revertive& r = holding<Revertive>(into);
        r.null = data == nullptr;
        if (data != nullptr) {
            const auto* record = static_cast<const revertive_record*>(data);
            r.device = record->device;
            r.slot = record->index;
            r.text.set(revertiveText(record));
        } else {
            r.text.set("");
        }
        return;
    }
    case zarn_type::button: {
        Press& p = holding<Press>(into);
        p.null = data == nullptr;
        PressCommand& c = p.command;
        // Cleared before the null test, so a reused record does not keep the subs or value flag of
        // an earlier press.
        c.subCount = 0;
        c.sub.clear();
        c.hasValue = false;
        if (data == nullptr) {
            return;
        }
        const auto* record = static_cast<const button_record*>(data);
        p.panel.set(record->panel);
        p.control.set(record->control);
        const parsed_command* parsed = record->command;
        c.null = parsed == nullptr;
        if (parsed != nullptr) {
            c.head.set(parsed->head);
            c.subCount = parsed->subCount;
            // A count out of range is kept as it came, but no element of sub is read with it.
            if (c.subCount >= 0 && c.subCount <= PressCommand::maxSubs) {
                c.sub.resize(static_cast<std::size_t>(c.subCount));
                for (std::size_t i = 0; i < c.sub.size(); ++i) {
                    c.sub[i].set(parsed->sub[i]);
                }
            }
            // The value is stored even when the flag is 0, which is why valueShown() also looks at
            // its bytes.
            c.hasValue = parsed->hasValue != 0;
            c.value.set(parsed->value);
        }
        return;
    }
    case zarn_type::parent:
        holding<Parent>(into).text.set(static_cast<const char*>(data));
        return;
    case zarn_type::timer:
        // The timer number travels in the pointer itself, which is converted and never
        // dereferenced.
        holding<Tick>(into).timer =
            static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data));
        return;
    case zarn_type::handBack: {
        HandBack& h = holding<HandBack>(into);
        // Only null and non-null can be told apart here, so a non-null pointer becomes Stray with
        // id 0, not Ref::Id.
        h.ref = data == nullptr ? Ref::Null : Ref::Stray;
        h.id = 0;
        h.what.clear();
        return;
    }
    default: {
        OtherType& o = holding<OtherType>(into);
        o.type = type;
        o.null = data == nullptr;
        o.result = Result::Null;
        return;
    }
    }
}

Payload decodeHostCall(int type, const void* data) {
    Payload payload;
    decodeHostCall(type, data, payload);
    return payload;
}

} // namespace capture

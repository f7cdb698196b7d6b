#include "capture_format.h"

#include <cstdio>

#include "host_link/zarn_client_callback.h"
#include "shown_bytes.h"

namespace capture {
namespace {

void appendNumber(std::string& out, std::int64_t n) {
    // The longest 64-bit value, the lowest negative one, takes 20 characters with its sign, so
    // number and terminator fit.
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
    out.append(digits, static_cast<std::size_t>(length));
}

// Milliseconds with three decimals, right-aligned in ten columns.
void appendTime(std::string& out, std::int64_t micros) {
    // A negative time would put a minus sign into the decimals as well, so it is shown as zero.
    // 1234567 microseconds give 1234 and 567, written as "  1234.567".
    if (micros < 0) {
        micros = 0;
    }
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%6lld.%03lld", static_cast<long long>(micros / 1000),
                      static_cast<long long>(micros % 1000));
    const int width = 10;
    for (int i = length; i < width; ++i) {
        out += ' ';
    }
    out.append(text, static_cast<std::size_t>(length));
}

void appendId(std::string& out, std::int64_t id) {
    out += " #";
    appendNumber(out, id);
}

void appendData(std::string& out, bool null) {
    out += null ? " null" : " data";
}

// Only a text carries an id: a reply "ok" with id 3 becomes "ok" #3, while the other results are a
// bare word and ignore text and id.
void appendResult(std::string& out, Result result, const Text& text, std::int64_t id) {
    switch (result) {
    case Result::Null:
        out += " null";
        break;
    case Result::Text:
        out += ' ';
        appendText(out, text);
        appendId(out, id);
        break;
    case Result::Object:
        out += " object";
        break;
    case Result::Pointer:
        out += " pointer";
        break;
    }
}

// The fields after the call's name, one writer per kind of call.
struct Fields {
    std::string& out;
    // Needed because only a call from the script shows what an other-type call returned.
    Direction direction;

    void operator()(const Load& l) const {
        out += ' ';
        appendText(out, l.directory);
        out += l.hostGiven ? " host" : " no-host";
    }
    void operator()(const Revertive& r) const {
        if (r.null) {
            out += " null";
            return;
        }
        out += ' ';
        appendNumber(out, r.device);
        out += ' ';
        appendNumber(out, r.slot);
        out += ' ';
        appendText(out, r.text);
    }
    void operator()(const Press& p) const {
        if (p.null) {
            out += " null";
            return;
        }
        out += ' ';
        appendText(out, p.panel);
        out += ' ';
        appendText(out, p.control);
        const PressCommand& c = p.command;
        if (c.null) {
            out += " command null";
            return;
        }
        out += " head ";
        appendText(out, c.head);
        // A count outside 0 to 32 has no usable entries, so only the number is written, as in
        // "subs 40". Within the range the count rules, not the vector: count 2 with the single
        // entry "a" gives sub "a" sub "", and count 0 writes nothing.
        if (c.subCount < 0 || c.subCount > PressCommand::maxSubs) {
            out += " subs ";
            appendNumber(out, c.subCount);
        } else {
            static const Text empty;
            for (std::size_t i = 0; i < static_cast<std::size_t>(c.subCount); ++i) {
                out += " sub ";
                appendText(out, i < c.sub.size() ? c.sub[i] : empty);
            }
        }
        if (c.hasValue) {
            out += " value ";
            appendText(out, c.value);
        } else if (c.value.null || !c.value.bytes.empty()) {
            // The record claims no value yet holds a null or non-empty text; a separate word keeps
            // this apart from a real value.
            out += " unset-value ";
            appendText(out, c.value);
        }
    }
    void operator()(const Parent& p) const {
        out += ' ';
        appendText(out, p.text);
    }
    void operator()(const Tick& t) const {
        out += ' ';
        appendNumber(out, t.timer);
    }
    void operator()(const HandBack& h) const {
        if (h.ref == Ref::Id) {
            appendId(out, h.id);
        } else {
            out += h.ref == Ref::Null ? " null" : " stray";
        }
    }
    void operator()(const OtherType& o) const {
        // For types 6 and 7 the name already tells the type; any other code shares the name "call"
        // and needs its number, as in "call 12 data".
        if (o.type != zarn_type::type6 && o.type != zarn_type::type7) {
            out += ' ';
            appendNumber(out, o.type);
        }
        appendData(out, o.null);
        if (direction == Direction::ScriptToHost) {
            out += " =>";
            appendResult(out, o.result, {}, 0);
        }
    }
    void operator()(const Destroy& d) const {
        if (d.hasFlags) {
            out += ' ';
            appendNumber(out, d.flags);
        }
    }
    void operator()(const Return& r) const { appendResult(out, r.result, r.text, r.id); }
    void operator()(const Command& c) const {
        out += ' ';
        appendText(out, c.text);
        out += " =>";
        appendResult(out, c.result, c.reply, c.id);
    }
};

} // namespace

void appendText(std::string& out, const Text& text) {
    if (text.null) {
        out += "null";
        return;
    }
    out += '"';
    for (const char ch : text.bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (!printableAscii(c)) {
            escapeByte(out, c);
        } else {
            out += ch;
        }
    }
    out += '"';
}

const char* callName(const CallRecord& record) {
    switch (record.call()) {
    case Call::Load:
        return "load";
    case Call::Revertive:
        return "revertive";
    case Call::Press:
        return "press";
    case Call::Parent:
        return "parent";
    case Call::Tick:
        return "tick";
    case Call::HandBack:
        return "hand-back";
    case Call::OtherType: {
        // as() cannot give null here, because call() is the index of the payload's own
        // alternative. That also means Call must list its kinds in the order of the Payload
        // variant.
        const auto type = record.as<OtherType>()->type;
        return type == zarn_type::type6 ? "type6" : type == zarn_type::type7 ? "type7" : "call";
    }
    case Call::Destroy:
        return "destroy";
    case Call::Return:
        return "return";
    case Call::Command:
        return "command";
    }
    return "?";
}

void appendLine(std::string& out, const CallRecord& record) {
    appendTime(out, record.micros);
    out += ' ';
    for (int i = 0; i < record.depth && i < deepestIndent; ++i) {
        out += "  ";
    }
    out += record.direction == Direction::HostToScript ? "h>s " : "s>h ";
    out += callName(record);
    std::visit(Fields{out, record.direction}, record.payload);
    out += '\n';
}

std::string describe(const CallRecord& record) {
    std::string text = record.direction == Direction::HostToScript ? "h>s " : "s>h ";
    text += callName(record);
    std::visit(Fields{text, record.direction}, record.payload);
    return text;
}

} // namespace capture

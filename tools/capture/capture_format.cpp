#include "capture_format.h"

#include <cstdio>

namespace capture {
namespace {

void appendNumber(std::string& out, std::int64_t n) {
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
    out.append(digits, static_cast<std::size_t>(length));
}

// Milliseconds with three decimals, right-aligned in ten columns.
void appendTime(std::string& out, std::int64_t micros) {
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

void appendResult(std::string& out, const Line& line) {
    switch (line.result) {
    case Result::Null:
        out += " null";
        break;
    case Result::Text:
        out += ' ';
        appendText(out, line.resultText);
        appendId(out, line.id);
        break;
    case Result::Object:
        out += " object";
        break;
    case Result::Pointer:
        out += " pointer";
        break;
    }
}

void appendPress(std::string& out, const Line& line) {
    if (line.nullData) {
        out += " null";
        return;
    }
    out += ' ';
    appendText(out, line.panel);
    out += ' ';
    appendText(out, line.control);
    const PressCommand& c = line.command;
    if (c.null) {
        out += " command null";
        return;
    }
    out += " head ";
    appendText(out, c.head);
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
        out += " unset-value ";
        appendText(out, c.value);
    }
}

} // namespace

void appendText(std::string& out, const Text& text) {
    if (text.null) {
        out += "null";
        return;
    }
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text.bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

const char* callName(Call call) {
    switch (call) {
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
    case Call::Type6:
        return "type6";
    case Call::Type7:
        return "type7";
    case Call::OtherType:
        return "call";
    case Call::Destroy:
        return "destroy";
    case Call::Return:
        return "return";
    case Call::Command:
        return "command";
    }
    return "?";
}

void appendLine(std::string& out, const Line& line) {
    appendTime(out, line.micros);
    out += ' ';
    for (int i = 0; i < line.depth && i < 16; ++i) {
        out += "  ";
    }
    out += line.direction == Direction::HostToScript ? "h>s " : "s>h ";
    out += callName(line.call);
    switch (line.call) {
    case Call::Load:
        out += ' ';
        appendText(out, line.text);
        out += line.hostGiven ? " host" : " no-host";
        break;
    case Call::Revertive:
        if (line.nullData) {
            out += " null";
        } else {
            out += ' ';
            appendNumber(out, line.device);
            out += ' ';
            appendNumber(out, line.slot);
            out += ' ';
            appendText(out, line.text);
        }
        break;
    case Call::Press:
        appendPress(out, line);
        break;
    case Call::Parent:
        out += ' ';
        appendText(out, line.text);
        break;
    case Call::Tick:
        out += ' ';
        appendNumber(out, line.number);
        break;
    case Call::HandBack:
        if (line.ref == Ref::Id) {
            appendId(out, line.id);
        } else {
            out += line.ref == Ref::Null ? " null" : " stray";
        }
        break;
    case Call::Type6:
    case Call::Type7:
        appendData(out, line.nullData);
        break;
    case Call::OtherType:
        out += ' ';
        appendNumber(out, line.number);
        appendData(out, line.nullData);
        if (line.direction == Direction::ScriptToHost) {
            out += " =>";
            appendResult(out, line);
        }
        break;
    case Call::Destroy:
        if (line.hasFlags) {
            out += ' ';
            appendNumber(out, line.number);
        }
        break;
    case Call::Return:
        appendResult(out, line);
        break;
    case Call::Command:
        out += ' ';
        appendText(out, line.text);
        out += " =>";
        appendResult(out, line);
        break;
    }
    out += '\n';
}

} // namespace capture

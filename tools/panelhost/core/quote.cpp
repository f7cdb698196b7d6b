#include "quote.h"

#include "shown_bytes.h"

namespace panelhost {
namespace {

void escapeByte(std::string& out, unsigned char c) {
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case 0x1b:
        out += "\\e";
        return;
    default:
        capture::escapeByte(out, c);
    }
}

// The length of the UTF-8 sequence at i that is safe to show as it is; 0 when it is not.
std::size_t printableSequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    const unsigned char d = byte(i + 1);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
        (c == 0xF4 && d >= 0x90)) {
        return 0;
    }
    // The C1 controls, U+0080 to U+009F, steer a terminal as ESC does.
    if (c == 0xC2 && d < 0xA0) {
        return 0;
    }
    return length;
}

} // namespace

std::string printable(std::string_view text, std::size_t limit) {
    std::string out;
    const bool cut = text.size() > limit;
    const std::size_t end = cut ? limit : text.size();
    out.reserve(end + 8);
    for (std::size_t i = 0; i < end;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = c >= 0x80 ? printableSequence(text, i) : 0;
        if (length == 0) {
            escapeByte(out, c);
            ++i;
            continue;
        }
        if (i + length > end) {
            break; // a sequence the cut would split goes with the cut
        }
        out.append(text.substr(i, length));
        i += length;
    }
    if (cut) {
        out += "...";
    }
    return out;
}

std::string quote(std::string_view text, std::size_t limit) {
    return "\"" + printable(text, limit) + "\"";
}

} // namespace panelhost

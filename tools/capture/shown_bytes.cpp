/*
 * Writes bytes so that people can read them: asciiShown keeps printable ASCII and passes other
 * bytes to escapeByte.
 */
#include "shown_bytes.h"

namespace capture {

void escapeByte(std::string& out, unsigned char byte, HexDigits digits) {
    const char* hex = digits == HexDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += "\\x";
    // Byte 0x1b gives digit 1 (0x1b >> 4), then b (0x1b & 15).
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

std::string asciiShown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (printableAscii(c)) {
            out += ch;
        } else {
            escapeByte(out, c);
        }
    }
    return out;
}

} // namespace capture

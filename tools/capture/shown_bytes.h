// How the tools write a byte that cannot be shown as it is, for a person to read it: \xhh. Every
// message, echo and capture text writes such bytes with escapeByte; which bytes need it is the
// writer's rule. The capture format and the names and texts in messages escape every byte
// outside printable ASCII (asciiShown); the emulator's messages keep UTF-8 and name a few
// controls (panelhost::printable); the tap's keep every byte above 127, which on Windows is a
// name in the facility's code page, and write upper-case digits.
#pragma once

#include <string>
#include <string_view>

namespace capture {

enum class HexDigits { Lower, Upper };

// Appends byte as \xhh, or \xHH.
void escapeByte(std::string& out, unsigned char byte, HexDigits digits = HexDigits::Lower);

constexpr bool printableAscii(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7e;
}

// The text with every byte outside printable ASCII escaped: "bad\x1b[31m.capture".
std::string asciiShown(std::string_view text);

} // namespace capture

// The text of a capture: the header, and one line per call (CAPTURE.md).
#pragma once

#include <string>

#include "call_record.h"

namespace capture {

// The first line of every capture: the format's name and version.
constexpr const char* headerLine = "zarn-capture 1";

// The deepest a line is indented, in levels of two blanks: a call nested deeper stands at this
// depth, and the reader refuses a line indented further.
constexpr int deepestIndent = 16;

// Appends a text in double quotes, every byte outside printable ASCII, '"' and '\' escaped, or
// the word null.
void appendText(std::string& out, const Text& text);

// Appends the line for one call, with its line end. Reuses out's capacity: a line that fits
// allocates nothing.
void appendLine(std::string& out, const CallRecord& record);

// A call as a capture shows it, without the time and indentation: "s>h command ...".
std::string describe(const CallRecord& record);

// The call's name as a line writes it ("press", "hand-back", "type6", ...).
const char* callName(const CallRecord& record);

} // namespace capture

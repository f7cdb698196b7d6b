// One call on the channel as a capture holds it: who called, what was passed, decoded, and what
// came back. The writer formats these, the reader parses them (CAPTURE.md describes the text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// A text that crossed the channel, or a null pointer where a text could stand.
struct Text {
    bool null = false;
    std::string bytes;

    void set(const char* text) {
        null = text == nullptr;
        if (text != nullptr) {
            bytes.assign(text);
        } else {
            bytes.clear();
        }
    }
    void setNull() {
        null = true;
        bytes.clear();
    }
    bool operator==(const Text& other) const { return null == other.null && bytes == other.bytes; }
    bool operator!=(const Text& other) const { return !(*this == other); }
};

enum class Direction { HostToScript, ScriptToHost };

enum class Call {
    Load,      // the export, with the panel directory
    Revertive, // type 1
    Press,     // type 2
    Parent,    // type 3
    Tick,      // type 4
    HandBack,  // type 5, either way
    Type6,     // type 6
    Type7,     // type 7
    OtherType, // any other type code, either way
    Destroy,   // the script object's destruction
    Return,    // what the host-to-script call before it returned
    Command,   // type 0, script to host, with the host's reply
};

// What a hand-back returns.
enum class Ref {
    Null,  // a null pointer
    Stray, // a pointer that was no reply of the other side still out
    Id,    // the reply with this id
};

// What a call returned.
enum class Result {
    Null,    // a null pointer
    Text,    // a text (a parent command's reply, a command's reply), with its id
    Object,  // the export's script object
    Pointer, // a pointer where none belongs, not read
};

// The command record of a press: head, sub-fields, value.
struct PressCommand {
    static constexpr std::int64_t maxSubs = 32;

    bool null = false;         // the record's command pointer was null
    Text head;                 //
    std::int64_t subCount = 0; // as the record gave it
    std::vector<Text> sub;     // the first subCount entries count, when subCount is 0 to 32
    bool hasValue = false;
    // The value; when hasValue is false it is normally the empty text, and the line says
    // nothing of it.
    Text value;
};

struct Line {
    int lineNumber = 0; // in the file, from the reader; 0 otherwise
    std::int64_t micros = 0;
    int depth = 0; // calls in progress around this one; shown as indentation
    Direction direction = Direction::HostToScript;
    Call call = Call::Load;

    bool nullData = false; // revertive, press, type 6, type 7, other: the data pointer was null
    Text text;             // load: panel directory; revertive: slot text; parent; command
    bool hostGiven = true; // load: the export got a host object
    std::int32_t device = 0;
    std::int32_t slot = 0;
    Text panel;   // press
    Text control; // press
    PressCommand command;
    std::int64_t number = 0;      // tick: timer id; other type: the type code; destroy: flags
    bool hasFlags = false;        // destroy: the flags of Windows' deleting destructor
    Result result = Result::Null; // return; command: the reply; other type, script to host
    Text resultText;
    std::int64_t id = 0; // the id of a result text; hand-back: the id handed back
    Ref ref = Ref::Null; // hand-back
};

// Same call, same content; line numbers, times and depth aside. Reply ids are compared too
// unless compareIds is false.
bool sameCall(const Line& a, const Line& b, bool compareIds = true);

// A copy of what the line says of its call, nothing of the fields other calls use: the lines
// a recorder collects stay small.
Line callOf(const Line& line);

} // namespace capture

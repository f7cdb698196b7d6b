// One call on the channel: a header every call has (its number, time, direction and depth) and
// one payload per kind of call with what the call carried, decoded, and what came back. The
// capture format (capture_format.h) and the emulator's traffic log are two ways of writing the
// same record; the reader parses the first back into records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_link/zarn_client_callback.h"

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

// The payloads, one per kind of call. From the host to the script unless said otherwise.
struct Load { // the export
    Text directory;
    bool hostGiven = true; // the export got a host object
};
struct Revertive {     // type 1
    bool null = false; // a null record
    std::int32_t device = 0;
    std::int32_t slot = 0;
    Text text;
};
struct Press {         // type 2
    bool null = false; // a null record
    Text panel;
    Text control;
    PressCommand command;
};
struct Parent { // type 3
    Text text;
};
struct Tick { // type 4: the timer id travels in the pointer
    std::int64_t timer = 0;
};
struct HandBack { // type 5, either way
    Ref ref = Ref::Null;
    std::int64_t id = 0;
    // What the reply was, as whoever recorded or read the call knew it: the parent reply's text
    // (host to script) or the command it answered (script to host). Not part of the call.
    std::string what;
};
struct OtherType { // types 6 and 7 and any code outside the channel's, either way
    std::int64_t type = 0;
    bool null = false;            // a null data pointer
    Result result = Result::Null; // script to host: what the host returned
};
struct Destroy {           // the script object's destruction
    bool hasFlags = false; // the flags of Windows' deleting destructor, when the host gave them
    std::int64_t flags = 0;
};
struct Return { // what the host-to-script call before it returned
    Result result = Result::Null;
    Text text;
    std::int64_t id = 0;
};
struct Command { // type 0, script to host, with the host's reply
    Text text;
    Result result = Result::Null;
    Text reply;
    std::int64_t id = 0;
};

using Payload = std::variant<Load, Revertive, Press, Parent, Tick, HandBack, OtherType, Destroy,
                             Return, Command>;

// The kind of a call, one per payload and in the payload's order: the one tag every front end
// names and sorts calls by. The channel's type codes stay those of zarn_type; typeCode gives the
// one a call travels under.
enum class Call {
    Load,      // the export, load_zarn_client_script
    Revertive, // zarn_type::revertive
    Press,     // zarn_type::button
    Parent,    // zarn_type::parent
    Tick,      // zarn_type::timer
    HandBack,  // zarn_type::handBack, either way
    OtherType, // type6, type7 and any code outside the channel's, either way
    Destroy,   // the script object's destruction
    Return,    // what the host-to-script call before it returned
    Command,   // zarn_type::command, script to host
};

struct CallRecord {
    std::uint64_t seq = 0; // 1, 2, 3 ... in the order the calls begin
    std::int64_t micros = 0;
    Direction direction = Direction::HostToScript;
    int depth = 0;      // calls in progress around this one
    int lineNumber = 0; // the line of a capture it was read from; 0 otherwise
    Payload payload;

    Call call() const { return static_cast<Call>(payload.index()); }
    template <class T> const T* as() const { return std::get_if<T>(&payload); }
    template <class T> T* as() { return std::get_if<T>(&payload); }
    // The callback's type code the call travels under; none for the export, the destruction and
    // a return, which are no callback.
    std::optional<int> typeCode() const;
};

// Same call, same content; numbers, times, depth and what a hand-back returned aside. Reply
// ids are compared too unless compareIds is false.
bool sameCall(const CallRecord& a, const CallRecord& b, bool compareIds = true);

// The kind of a host's call into the script with this type code.
constexpr Call hostCallKind(int type) {
    switch (type) {
    case zarn_type::revertive:
        return Call::Revertive;
    case zarn_type::button:
        return Call::Press;
    case zarn_type::parent:
        return Call::Parent;
    case zarn_type::timer:
        return Call::Tick;
    case zarn_type::handBack:
        return Call::HandBack;
    default:
        return Call::OtherType;
    }
}

// What a host's call into the script carries, decoded from the records the host passes (a
// revertive, a press, a parent command's text, the timer id in the pointer). data must be what
// the channel allows for the type: a record or null for types 1 to 3, anything for the others.
Payload decodeHostCall(int type, const void* data);
// The same into a payload that holds the kind of call already (hostCallKind), reusing its
// texts' storage: a call that fits allocates nothing.
void decodeHostCall(int type, const void* data, Payload& into);

} // namespace capture

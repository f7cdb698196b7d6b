// The records the host hands the script: a revertive (type 1) and a button press (type 2) with
// its split command. Each object owns its storage (guarded_memory.h: against a guard page when
// those are on) and lives for the one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command_layout.h"
#include "guarded_memory.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"

namespace panelhost {

// What the host's records hold in their reserved bytes, which the script neither reads nor
// writes: numbers no script has a reason to send, so that one that reads them and passes them
// on shows (offsets 4 and 12 of a revertive record, 0 and 4 of a button record), and a filler
// in the split command's. A script that writes them shows when the call returns.
constexpr std::int32_t reservedRevertiveWords[2] = {1618033988, 1414213562};
constexpr std::int32_t reservedButtonWords[2] = {1732050807, 1259921049};
constexpr std::uint8_t reservedCommandFiller = 0xA5;

// The host's own split of a command text, in the layout of parsed_command: head before the
// first '.' or '=', up to 32 sub-fields after dots, value after the first '='. Unset texts point
// at a NUL of the record's own, never at null.
class CommandRecord {
public:
    explicit CommandRecord(const std::string& text);
    CommandRecord(const CommandRecord&) = delete;
    CommandRecord& operator=(const CommandRecord&) = delete;

    const parsed_command* get() const;
    const char* head() const;
    const char* value() const;

private:
    std::unique_ptr<HostBytes> copy_;
    HostBytes empty_{1, 1, "the empty text of a press's split command"};
    HostBytes storage_{sizeof(command_layout), alignof(command_layout), "a press's split command"};
    command_layout& record_;
};

class ButtonRecord {
public:
    ButtonRecord(std::string panel, std::string control, const std::string& command);
    ButtonRecord(const ButtonRecord&) = delete;
    ButtonRecord& operator=(const ButtonRecord&) = delete;

    button_record* get() { return reinterpret_cast<button_record*>(record_.data()); }

private:
    HostBytes panel_;
    HostBytes control_;
    CommandRecord command_;
    HostBytes record_{sizeof(button_record), alignof(button_record), "a button record"};
};

// A NUL-terminated copy of a text, in the host's storage for one call (a parent command).
class TextRecord {
public:
    explicit TextRecord(const std::string& text);
    char* get() { return bytes_.data(); }

private:
    HostBytes bytes_;
};

class RevertiveRecord {
public:
    RevertiveRecord(int device, int slot, const std::string& text);

    revertive_record* get() { return reinterpret_cast<revertive_record*>(storage_.data()); }

private:
    HostBytes storage_;
};

} // namespace panelhost

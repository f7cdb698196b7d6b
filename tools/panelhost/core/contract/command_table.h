// The command words of the channel, one row each: its fields with their names, the rule for its
// reply, and what the command asks of the host. The grammar, the reply rules, the emulated host's
// dispatch, the validator's address book and the scenario writer all read this table; a new
// word is a row here and the host's handling of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "reply_rules.h"

namespace panelhost {

enum class Word : std::uint8_t { PS, PI, PR, TP, TG, CE, CD, SD, XI, RN, IR, IU, IP, IW, ET, AS };
constexpr int wordCount = 16;

// What a field holds, by the name the command set gives it.
enum class Field : std::uint8_t {
    Panel,    // a panel id
    File,     // a layout file, after the panel directory
    Extra,    // PS's and PI's extra text
    Setting,  // TP's "property=value" or bare word
    Control,  // a control id
    Property, // TG's property
    Name,     // SD's device name
    Filter,   // XI's prefix of control ids
    Device,   // a device number
    Database, // RN's name database
    Index,    // RN's entry
    First,    // the first slot of a range
    Last,     // the last slot of a range
    Option,   // IR's 'ADD'
    Value,    // IW's slot text
    Slot,     // IW's slot
    Flag,     // IW's 0 or 1
    Timer,    // ET's timer id
    Period,   // ET's period in milliseconds
};
constexpr int fieldKindCount = static_cast<int>(Field::Period) + 1;

// Which part of the host a command addresses.
enum class Family : std::uint8_t { Panel, Control, Device, Slot, Timer, Teardown };

struct FieldRow {
    Field field;
    bool text; // between apostrophes; else a plain decimal number
};

struct CommandRow {
    Word word;
    std::string_view text; // "PS"
    Family family;
    ReplyRule reply;
    std::array<FieldRow, 4> fields;
    std::uint8_t fieldCount;
    std::uint8_t required; // the fields after these may be left out
    // The device it names must be one an SD reply gave (the devices rule).
    bool lookedUpDevice;
    const char* contract; // what the command asks of the host, in one line
};

const std::array<CommandRow, wordCount>& commandTable();
const CommandRow& commandSpec(Word word);
// The row of a command word ("SD"); null for any other text.
const CommandRow* findCommand(std::string_view word);
// The row of the word a command text begins with; null when it begins with no known word.
const CommandRow* commandOfText(std::string_view text);

// The field's position in the command's fields, or -1 when the word has no such field.
extern const std::array<std::array<std::int8_t, fieldKindCount>, wordCount> fieldPositions;
inline int fieldPosition(const CommandRow& row, Field field) {
    return fieldPositions[static_cast<std::size_t>(row.word)][static_cast<std::size_t>(field)];
}

// How a field is named in the command's template: "panel", "first".
const char* fieldName(Field field);
// The template of a word's fields as the tools guide's table (docs/tools.md) writes it:
// "'panel' 'file' ['extra']".
std::string fieldsTemplate(const CommandRow& row);

// The reply rule of a command text by its first two characters, the word, whether or not the
// rest is well-formed; NoReply for any other text.
ReplyRule replyRuleOfText(std::string_view text);

} // namespace panelhost

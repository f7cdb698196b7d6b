/*
 * Defines the constant table of command words and the lookups into it. The rows are checked at
 * compile time to stand in the order of Word, and a reverse index from word and field to position
 * is derived from them, so lookups by Word are plain array accesses. Lookups by text go through
 * findCommand, which scans the rows; commandOfText and replyRuleOfText both pass it the first two
 * characters and differ in whether a third must be a blank. The data is constant, so callers may
 * keep the row pointers they get.
 */
#include "command_table.h"

namespace panelhost {
namespace {

// T is a field written between apostrophes, N one written as a plain decimal; parseHostCommand
// compares this flag with how the field was actually written.
constexpr FieldRow T(Field f) {
    return {f, true};
}
constexpr FieldRow N(Field f) {
    return {f, false};
}
// Pads a row to four fields. It names Panel just to hold some value: loops over a row stop at
// fieldCount, so AS, with a count of 0, still has no panel field.
constexpr FieldRow none{Field::Panel, false};

using F = Field;
using R = ReplyRule;

// One row per word, read across: the layout of the table is kept as it is.
// clang-format off
constexpr std::array<CommandRow, wordCount> table{{
    {Word::PS, "PS", Family::Panel, R::NeverHandedBack,
     {T(F::Panel), T(F::File), T(F::Extra), none}, 3, 2, false,
     "prepares the panel from its layout file if need be and shows it"},
    {Word::PI, "PI", Family::Panel, R::NeverHandedBack,
     {T(F::Panel), T(F::File), T(F::Extra), none}, 3, 2, false,
     "prepares the panel from its layout file without showing it"},
    {Word::PR, "PR", Family::Panel, R::NeverHandedBack,
     {T(F::Panel), none, none, none}, 1, 1, false,
     "removes the panel from the screen"},
    {Word::TP, "TP", Family::Control, R::NoReply,
     {T(F::Setting), T(F::Panel), T(F::Control), none}, 3, 3, false,
     "sets a property of a control (property=value), or clears a list"},
    {Word::TG, "TG", Family::Control, R::HandBackIfNotNull,
     {T(F::Panel), T(F::Control), T(F::Property), none}, 3, 3, false,
     "asks for a property of a control: property=value"},
    {Word::CE, "CE", Family::Control, R::NoReply,
     {T(F::Panel), T(F::Control), none, none}, 2, 2, false,
     "enables a control"},
    {Word::CD, "CD", Family::Control, R::NoReply,
     {T(F::Panel), T(F::Control), none, none}, 2, 2, false,
     "disables a control"},
    {Word::SD, "SD", Family::Device, R::HandBackIfNotNull,
     {T(F::Name), none, none, none}, 1, 1, false,
     "finds a device by its name: its number and offset"},
    {Word::XI, "XI", Family::Control, R::HandBackIfNotNull,
     {T(F::Panel), T(F::Filter), none, none}, 2, 2, false,
     "lists the ids of a panel's controls that begin with the filter"},
    {Word::RN, "RN", Family::Device, R::HandBackAlways,
     {N(F::Device), N(F::Database), N(F::Index), none}, 3, 3, false,
     "looks a name up in a name database of the device"},
    {Word::IR, "IR", Family::Slot, R::NoReply,
     {N(F::Device), N(F::First), N(F::Last), T(F::Option)}, 4, 3, true,
     "registers for the revertives of a range of slots, replacing earlier ranges unless 'ADD'"},
    {Word::IU, "IU", Family::Slot, R::NoReply, {N(F::Device), none, none, none}, 1, 1, false,
     "unregisters from every slot of the device"},
    {Word::IP, "IP", Family::Slot, R::NoReply,
     {N(F::Device), N(F::First), N(F::Last), none}, 3, 3, true,
     "polls a range of slots: a revertive for each registered one"},
    {Word::IW, "IW", Family::Slot, R::NoReply,
     {N(F::Device), T(F::Value), N(F::Slot), N(F::Flag)}, 4, 4, true,
     "writes a text to a slot of the device"},
    {Word::ET, "ET", Family::Timer, R::NoReply,
     {N(F::Timer), N(F::Period), none, none}, 2, 1, false,
     "starts the timer with a period in milliseconds, or stops it without one"},
    {Word::AS, "AS", Family::Teardown, R::NoReply, {none, none, none, none}, 0, 0, false,
     "the script's tear-down is over: nothing more comes from it"},
}};
// clang-format on

constexpr bool inWordOrder() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].word) != i) {
            return false;
        }
    }
    return true;
}
// commandSpec and fieldPosition index by the numeric value of Word, so a misplaced row would
// answer for another word. A row left out is caught too: the value-initialized last row would hold
// word 0, which is PS, at index 15.
static_assert(inWordOrder(), "the table has one row per word, in the order of Word");

// Turns the rows round, from position-to-field into field-to-position. TP lists setting, panel,
// control, so its entries become Setting 0, Panel 1, Control 2 and -1 for the rest.
constexpr std::array<std::array<std::int8_t, fieldKindCount>, wordCount> positionsOfFields() {
    std::array<std::array<std::int8_t, fieldKindCount>, wordCount> positions{};
    for (std::size_t w = 0; w < table.size(); ++w) {
        for (auto& position : positions[w]) {
            // Absent fields need -1 because 0 is a real position, the first field.
            position = -1;
        }
        // Walked from the last field to the first, so that the lowest position would win if a row
        // named a field twice.
        for (int i = table[w].fieldCount - 1; i >= 0; --i) {
            const FieldRow& f = table[w].fields[static_cast<std::size_t>(i)];
            positions[w][static_cast<std::size_t>(f.field)] = static_cast<std::int8_t>(i);
        }
    }
    return positions;
}

} // namespace

// The initializer is a constant expression, so the index is ready before any dynamic
// initialization that might parse a command.
const std::array<std::array<std::int8_t, fieldKindCount>, wordCount> fieldPositions =
    positionsOfFields();

const std::array<CommandRow, wordCount>& commandTable() {
    return table;
}

const CommandRow& commandSpec(Word word) {
    return table[static_cast<std::size_t>(word)];
}

const CommandRow* findCommand(std::string_view word) {
    // Also guards the reads of word[0] and word[1] below. The match is case-sensitive.
    if (word.size() != 2) {
        return nullptr;
    }
    for (const CommandRow& row : table) {
        if (row.text[0] == word[0] && row.text[1] == word[1]) {
            return &row;
        }
    }
    return nullptr;
}

const CommandRow* commandOfText(std::string_view text) {
    // "SD" and "SD 'x'" pass, "SDX" does not. A text shorter than two characters gets past this
    // test and is turned down by findCommand's length check.
    if (text.size() > 2 && text[2] != ' ') {
        return nullptr;
    }
    return findCommand(text.substr(0, 2));
}

const char* fieldName(Field field) {
    // Indexed by the value of Field: the names must keep the order of the enumerators, one for
    // each.
    static const char* const names[] = {
        "panel",  "file",   "extra",    "setting", "control", "property", "name",
        "filter", "device", "database", "index",   "first",   "last",     "option",
        "value",  "slot",   "flag",     "timer",   "period",
    };
    return names[static_cast<std::size_t>(field)];
}

// Builds the template from the row: IR gives "device first last ['option']", ET gives "timer
// [period]", and AS an empty string.
std::string fieldsTemplate(const CommandRow& row) {
    std::string out;
    for (int i = 0; i < row.fieldCount; ++i) {
        const FieldRow& f = row.fields[static_cast<std::size_t>(i)];
        std::string one =
            f.text ? "'" + std::string(fieldName(f.field)) + "'" : std::string(fieldName(f.field));
        if (i >= row.required) {
            one = "[" + one + "]";
        }
        out += (out.empty() ? "" : " ") + one;
    }
    return out;
}

ReplyRule replyRuleOfText(std::string_view text) {
    // A malformed text still owes what its word owes: the script handles the reply by the word.
    const CommandRow* row = findCommand(text.substr(0, 2));
    // Unlike commandOfText, this looks at no third character: "SDX" still gets the rule of SD.
    return row ? row->reply : ReplyRule::NoReply;
}

} // namespace panelhost

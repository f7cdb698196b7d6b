#include "step_table.h"

namespace panelhost {
namespace {

using F = StepField;
using K = StepKind;

// A row's fields; the places past its count are never read.
constexpr std::array<StepField, 4> fields(F a = F::Text, F b = F::Text, F c = F::Text,
                                          F d = F::Text) {
    return {a, b, c, d};
}

// One row per kind, in the order of StepKind: kind, verb, what, fields, their count, how many
// are required, action, checks sent, usage.
// clang-format off
constexpr std::array<StepRow, stepKindCount> table{{
    {K::Press, "press", "", fields(F::Panel, F::Control, F::Value), 3, 2, true, false,
     "press PANEL CONTROL [VALUE]"},
    {K::Parent, "parent", "", fields(F::Text), 1, 1, true, false, "parent COMMAND"},
    {K::Set, "set", "", fields(F::Device, F::Slot, F::Text), 3, 3, true, false,
     "set DEVICE SLOT TEXT"},
    {K::Advance, "advance", "", fields(F::Duration), 1, 1, true, false, "advance DURATION"},
    {K::Show, "show", "", fields(F::ShowPanel, F::ShowFull), 2, 0, false, false,
     "show [PANEL] [full]"},
    {K::Say, "say", "", fields(F::Words), 1, 0, false, false, "say TEXT"},
    {K::Log, "log", "", fields(F::LogMode), 1, 1, false, false, "log full|brief|off"},
    {K::Facility, "facility", "", fields(F::Text), 1, 1, false, false, "facility FILE"},
    {K::ExpectSlot, "expect", "slot", fields(F::Device, F::Slot, F::Text), 3, 3, false, false,
     "expect slot DEVICE SLOT TEXT"},
    {K::ExpectControl, "expect", "control", fields(F::Panel, F::Control, F::Property, F::Text),
     4, 4, false, false, "expect control PANEL CONTROL PROPERTY TEXT"},
    {K::ExpectSent, "expect", "sent", fields(F::Text), 1, 1, false, true,
     "expect sent|not-sent COMMAND"},
    {K::ExpectNotSent, "expect", "not-sent", fields(F::Text), 1, 1, false, true,
     "expect sent|not-sent COMMAND"},
    {K::ExpectReply, "expect", "reply", fields(F::Reply), 1, 1, false, false,
     "expect reply TEXT|none"},
    {K::ExpectShown, "expect", "shown", fields(F::Panel), 1, 1, false, false,
     "expect shown|hidden PANEL"},
    {K::ExpectHidden, "expect", "hidden", fields(F::Panel), 1, 1, false, false,
     "expect shown|hidden PANEL"},
    {K::ExpectTimer, "expect", "timer", fields(F::Timer, F::TimerState, F::Period), 3, 2, false,
     false, "expect timer ID running [PERIOD] | expect timer ID stopped"},
}};
// clang-format on

constexpr bool inKindOrder() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inKindOrder(), "the table has one row per kind, in the order of StepKind");

// Words only ever end a line: a field after them would never get a word.
constexpr bool wordsLast() {
    for (const StepRow& row : table) {
        for (int i = 0; i + 1 < row.fieldCount; ++i) {
            if (row.fields[static_cast<std::size_t>(i)] == F::Words) {
                return false;
            }
        }
    }
    return true;
}
static_assert(wordsLast(), "a step's words to the end of the line are its last field");

constexpr const StepRow* firstOf(std::string_view verb) {
    for (const StepRow& row : table) {
        if (row.verb == verb) {
            return &row;
        }
    }
    return nullptr;
}

// A verb names one step, or each of its steps is named by the word after it; a verb's rows
// stand together.
constexpr bool verbsNameStepsOneWay() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const StepRow& row = table[i];
        const StepRow* first = firstOf(row.verb);
        if (row.what.empty() != first->what.empty() || (row.what.empty() && first != &row) ||
            (first != &row && table[i - 1].verb != row.verb)) {
            return false;
        }
    }
    return true;
}
static_assert(verbsNameStepsOneWay(), "a verb names one step, or its next word names each step");

} // namespace

const std::array<StepRow, stepKindCount>& stepTable() {
    return table;
}

const char* logModeWord(LogMode mode) {
    switch (mode) {
    case LogMode::Full:
        return "full";
    case LogMode::Brief:
        return "brief";
    case LogMode::Off:
        break;
    }
    return "off";
}

const StepRow& stepRow(StepKind kind) {
    return table[static_cast<std::size_t>(kind)];
}

const StepRow* firstStepOf(std::string_view verb) {
    return firstOf(verb);
}

const StepRow* findStep(const StepRow& first, std::string_view what) {
    // The verb's rows run on to the next verb; of the ones named so, the verb is compared only
    // where the word is the same.
    const StepRow* const end = table.data() + table.size();
    for (const StepRow* row = &first; row != end && !row->what.empty(); ++row) {
        if (row->what == what && row->verb == first.verb) {
            return row;
        }
    }
    return nullptr;
}

std::string stepVerbs(std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (firstOf(table[i].verb) != &table[i]) {
            continue;
        }
        if (!out.empty()) {
            out += separator;
        }
        out += table[i].verb;
    }
    return out;
}

std::string stepWhats(std::string_view verb, std::string_view separator) {
    std::string out;
    for (const StepRow& row : table) {
        if (row.verb == verb && !row.what.empty()) {
            if (!out.empty()) {
                out += separator;
            }
            out += row.what;
        }
    }
    return out;
}

} // namespace panelhost

// The steps of the scenario language, one row each: the words that name it, its fields in the
// order a line gives them, what it is to a run, and its usage as a bad line is told it. The
// reader takes a line apart by its row (scenario.cpp) and the writers write a step's line by the
// same row (step_line.h); a new step is a row here, its fields' kinds where it needs new ones,
// and the runner's carrying out of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "step.h"

namespace panelhost {

constexpr int stepKindCount = static_cast<int>(StepKind::ExpectTimer) + 1;

// What a field of a step holds, and so how the reader takes its word and the writer writes it.
enum class StepField : std::uint8_t {
    Panel,      // a panel id -> panel
    Control,    // a control id -> control
    Property,   // a property of a control -> property
    Value,      // a press's entry or command text -> text, and hasText when given
    Text,       // a text, a command or a slot's text -> text
    Device,     // a device number, else a device name -> device
    Slot,       // a whole number -> slot
    Duration,   // milliseconds, or with ms or s -> ms
    ShowPanel,  // show's panel -> panel; a bare full in either place is ShowFull's
    ShowFull,   // show's full -> fullLists, before or after the panel
    Words,      // the words to the end of the line, joined by one blank -> text
    LogMode,    // full, brief or off -> log
    Reply,      // a text, or none for a null reply -> text, hasText
    Timer,      // a timer id -> timer
    TimerState, // running, or stopped as the last word -> running
    Period,     // a period of 1 ms or more -> period
};

struct StepRow {
    StepKind kind;
    std::string_view verb; // the line's first word
    // The word after the verb that names the step ("slot" of "expect slot"); empty for a verb
    // that names one step alone. A verb has words of its steps on all its rows or on none.
    std::string_view what;
    std::array<StepField, 4> fields;
    std::uint8_t fieldCount;
    std::uint8_t required; // the fields after these may be left out
    // An action makes a host call or moves the clock; the checks after it see what came of it.
    bool action;
    // The step checks the commands of the last action: a run keeps them for it.
    bool checksSent;
    const char* usage; // "press PANEL CONTROL [VALUE]"
};

const std::array<StepRow, stepKindCount>& stepTable();
// The word of a log mode: "full", "brief", "off".
const char* logModeWord(LogMode mode);
const StepRow& stepRow(StepKind kind);

// The first row of the verb, null for a word that is no verb; the verb's other rows follow it.
const StepRow* firstStepOf(std::string_view verb);
// Of the verb's rows from its first, the one the word after the verb names; null for none.
const StepRow* findStep(const StepRow& first, std::string_view what);
// The verbs, once each in the table's order, between separator: "press, parent, ...".
std::string stepVerbs(std::string_view separator);
// The words after the verb that name its steps, between separator: "slot|control|...".
std::string stepWhats(std::string_view verb, std::string_view separator);

inline bool isAction(StepKind kind) {
    return stepRow(kind).action;
}
// An expect sent or not-sent line: the run keeps each action's commands for it.
inline bool checksSent(StepKind kind) {
    return stepRow(kind).checksSent;
}

} // namespace panelhost

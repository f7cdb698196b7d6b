// A step of a scenario, as the reader gives it and the writers make it: its kind and the fields
// its line gave (the steps' table, step_table.h, says which fields each kind has).
#pragma once

#include <string>

namespace panelhost {

enum class LogMode { Full, Brief, Off };

enum class StepKind {
    Press,
    Parent,
    Set,
    Advance,
    Show,
    Say,
    Log,
    Facility,
    ExpectSlot,
    ExpectControl,
    ExpectSent,
    ExpectNotSent,
    ExpectReply,
    ExpectShown,
    ExpectHidden,
    ExpectTimer,
};

// A device by number, or by name when name is not empty.
struct DeviceRef {
    int number = 0;
    std::string name;
};

struct Step {
    StepKind kind = StepKind::Say;
    int line = 0;
    std::string source;     // the line as written, for messages
    std::string panel;      // Press, Show (empty: every shown panel), ExpectControl, ExpectShown...
    std::string control;    // Press, ExpectControl
    std::string property;   // ExpectControl
    std::string text;       // Press value, Parent command, Set / expected text, Say, Facility
    bool hasText = false;   // Press: a value was given; ExpectReply: false means a null reply
    DeviceRef device;       // Set, ExpectSlot
    int slot = 0;           // Set, ExpectSlot
    long long ms = 0;       // Advance
    bool fullLists = false; // Show
    LogMode log = LogMode::Full; // Log
    int timer = 0;               // ExpectTimer
    bool running = false;        // ExpectTimer
    int period = 0;              // ExpectTimer: 0 for any period
};

} // namespace panelhost

// The records the panel host builds for revertives (type 1) and button presses (type 2). They
// cross the library boundary, so their layout is binding; fields named reserved belong to the
// host and are neither read nor written here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_link/parsed_command.h"

// The report of one slot of one device.
struct revertive_record {
    std::int32_t device;
    std::int32_t reserved0;
    std::int32_t index;
    std::int32_t reserved1;
    // The slot text, NUL-terminated, stored in the record itself. The host sizes the area;
    // readers take it through revertiveText(), never by indexing this array.
    char text[4];
};

// One press on a control of a panel.
struct button_record {
    std::uint8_t reserved[8];
    const char* panel;             // id of the panel that holds the control
    const char* control;           // id of the control
    const parsed_command* command; // the text the control reports, split
};

// Start of the slot text of a record, whatever size the host gave its text area.
inline const char* revertiveText(const revertive_record* record) {
    return reinterpret_cast<const char*>(record) + offsetof(revertive_record, text);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(revertive_record, device) == 0, "revertive record layout");
static_assert(offsetof(revertive_record, index) == 8, "revertive record layout");
static_assert(offsetof(revertive_record, text) == 16, "revertive record layout");
static_assert(offsetof(button_record, panel) == 8, "button record layout");
static_assert(offsetof(button_record, control) == 12, "button record layout");
static_assert(offsetof(button_record, command) == 16, "button record layout");
#endif
static_assert(offsetof(revertive_record, text) == 16, "revertive record layout");
static_assert(offsetof(button_record, panel) == 8, "button record layout");

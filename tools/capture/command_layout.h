// parsed_command's binding layout as a plain record, for a host that builds the command of a
// press with texts of its own (the emulator's records, a replayed press): parsed_command itself
// can only be made by splitting one text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_link/parsed_command.h"

struct command_layout {
    const char* head;
    const char* sub[parsed_command::maxSubs];
    const char* value;
    std::int32_t subCount;
    std::uint8_t hasValue;
    std::uint8_t filler[3];
    char* buffer;
};

static_assert(sizeof(command_layout) == sizeof(parsed_command), "parsed_command's layout");
static_assert(offsetof(command_layout, value) == offsetof(parsed_command, value), "layout");
static_assert(offsetof(command_layout, subCount) == offsetof(parsed_command, subCount), "layout");
static_assert(offsetof(command_layout, hasValue) == offsetof(parsed_command, hasValue), "layout");
static_assert(offsetof(command_layout, buffer) == offsetof(parsed_command, buffer), "layout");

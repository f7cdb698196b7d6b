// The records of the channel, declared from their documented layout for the Microsoft-ABI test
// programs, which include no header of the project but the interface: byte for byte as they
// cross the library boundary in a 32-bit process.
#pragma once

struct RevertiveRecord {
    int device;
    int reserved0;
    int index;
    int reserved1;
    char text[256]; // NUL-terminated; a host may make the area shorter
};
struct ParsedCommand {
    const char* head;
    const char* sub[32];
    const char* value;
    int subCount;
    unsigned char hasValue;
    unsigned char filler[3];
    char* buffer;
};
struct ButtonRecord {
    unsigned char reserved[8];
    const char* panel;
    const char* control;
    const ParsedCommand* command;
};
static_assert(__builtin_offsetof(RevertiveRecord, index) == 8, "revertive record");
static_assert(__builtin_offsetof(RevertiveRecord, text) == 16, "revertive record");
static_assert(__builtin_offsetof(ParsedCommand, value) == 132, "parsed command");
static_assert(__builtin_offsetof(ParsedCommand, buffer) == 144, "parsed command");
static_assert(sizeof(ParsedCommand) == 148, "parsed command");
static_assert(__builtin_offsetof(ButtonRecord, panel) == 8, "button record");
static_assert(__builtin_offsetof(ButtonRecord, command) == 16, "button record");

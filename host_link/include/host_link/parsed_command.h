// The record that splits a command text head.sub.sub=value. The panel host builds records of
// this layout for every button press, so the layout is binding.
#pragma once

#include <cstddef>
#include <cstdint>

// The shared empty text: every unset text pointer of a decoder points here, never at null.
extern const char zarn_empty_text[1];

struct parsed_command {
    static constexpr int maxSubs = 32;

    // Splits text (null allowed) into a copy this record owns.
    explicit parsed_command(const char* text);
    ~parsed_command();
    parsed_command(const parsed_command&) = delete;
    parsed_command& operator=(const parsed_command&) = delete;

    const char* head;         // before the first '.' or '=' (the whole text without either)
    const char* sub[maxSubs]; // entry k: after the (k+1)-th '.', up to the next '.', '=' or end
    const char* value;        // after the first '='
    std::int32_t subCount;    // entries of sub that are set, 0 to 32
    std::uint8_t hasValue;    // 1 if an '=' ended the scan
    std::uint8_t filler[3];   // neither written nor read
    char* buffer;             // the record's own copy; null for a null or empty text
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(parsed_command, head) == 0, "parsed_command layout");
static_assert(offsetof(parsed_command, sub) == 4, "parsed_command layout");
static_assert(offsetof(parsed_command, value) == 132, "parsed_command layout");
static_assert(offsetof(parsed_command, subCount) == 136, "parsed_command layout");
static_assert(offsetof(parsed_command, hasValue) == 140, "parsed_command layout");
static_assert(offsetof(parsed_command, buffer) == 144, "parsed_command layout");
static_assert(sizeof(parsed_command) == 148, "parsed_command layout");
#endif

// Builds the text of one host command: the command word, then each field after one blank.
// This is the only place that writes command texts, so the quoting rule lives here alone.
#pragma once

#include "zarn_string.h"

class command_text {
public:
    explicit command_text(const char* word);

    // A text field between apostrophes. An apostrophe inside would end the field early, so
    // each one is sent as a grave accent instead.
    command_text& text(const zarn_string& field);
    // A number field in plain decimal.
    command_text& number(int n);
    // A yes/no field: 1 or 0.
    command_text& flag(bool on);

    const zarn_string& str() const { return text_; }

private:
    zarn_string text_;
};

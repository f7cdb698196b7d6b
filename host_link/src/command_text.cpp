#include "command_text.h"

#include <cstring>

namespace {
constexpr char apostrophe = '\'';
constexpr char graveAccent = '`';
} // namespace

command_text::command_text(const char* word) : text_(word) {}

command_text& command_text::text(const zarn_string& field) {
    text_ += " '";
    const char* chars = field.c_str();
    if (std::strchr(chars, apostrophe) == nullptr) {
        text_ += chars;
    } else {
        for (const char* p = chars; *p != '\0'; ++p) {
            text_ += (*p == apostrophe) ? graveAccent : *p;
        }
    }
    text_ += apostrophe;
    return *this;
}

command_text& command_text::number(int n) {
    text_ += ' ';
    text_ += zarn_string(n, 0, 0, 10);
    return *this;
}

command_text& command_text::flag(bool on) {
    text_ += on ? " 1" : " 0";
    return *this;
}

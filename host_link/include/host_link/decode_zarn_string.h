// Splits a text into blank-separated tokens; a quote character groups blanks into one token.
#pragma once

#include <cstdint>

class decodeZARNString {
public:
    static constexpr int maxTokens = 32;

    // Splits text (null allowed) into a copy this object owns.
    decodeZARNString(const char* text, char quote);
    virtual ~decodeZARNString();
    decodeZARNString(const decodeZARNString&) = delete;
    decodeZARNString& operator=(const decodeZARNString&) = delete;

    const char* tokens[maxTokens]; // in text order; unset entries are the shared empty text
    std::int32_t count;            // tokens found, 0 to 32
    char* buffer;                  // the object's own copy; null for a null or empty text
    char quote;
};

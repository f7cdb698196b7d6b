/*
 * Slow paths of command building: quoting long or apostrophe-bearing fields, and heap memory for
 * long commands.
 */
#include "command_text.h"

#include <new>

char* command_detail::copyQuotedBytes(char* out, const char* bytes, std::size_t n) {
    std::memcpy(out, bytes, n);
    char* const end = out + n;
    // A hit on the last byte leaves length 0, which ends the search.
    for (char* p = static_cast<char*>(std::memchr(out, apostrophe, n)); p != nullptr;
         p = static_cast<char*>(
             std::memchr(p + 1, apostrophe, static_cast<std::size_t>(end - p - 1)))) {
        *p = graveAccent;
    }
    return end;
}

char* command_text::allocate(std::size_t n) {
    text_ = new (std::nothrow) char[n];
    return text_;
}

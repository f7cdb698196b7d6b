// What the reader fuzz targets hold every message to.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void readerFailure(const char* what, const std::string& detail) {
    std::fprintf(stderr, "reader fuzz: %s: %.300s\n", what, detail.c_str());
    std::abort();
}

// A message names the file first and echoes no raw control byte.
inline void expectMessage(const std::string& message, const std::string& file) {
    if (message.compare(0, file.size(), file) != 0) {
        readerFailure("a message that does not begin with the file name", message);
    }
    for (unsigned char c : message) {
        if (c < 0x20 || c == 0x7F) {
            readerFailure("a raw control byte in a message", message);
        }
    }
}

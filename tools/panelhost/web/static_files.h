// The page's files, built into the program so that it serves them wherever it runs.
#pragma once

#include <cstddef>
#include <string>

namespace panelhost::web {

struct StaticFile {
    const char* path;        // as requested, "/app.js"
    const char* contentType; // with charset for texts
    const unsigned char* data;
    std::size_t size;
};

// The file for a request path ("/" is "/index.html"), or null.
const StaticFile* findStaticFile(const std::string& path);

} // namespace panelhost::web

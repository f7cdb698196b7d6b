// A file for a benchmark's input or output under a name no other run takes, in the temporary
// folder (TMPDIR), removed again when it goes.
#pragma once

#include <string>

namespace bench {

class TemporaryFile {
public:
    explicit TemporaryFile(const char* stem);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Empty when no file could be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace bench

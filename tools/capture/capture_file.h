// A capture file being written: the header and comment lines, then one line per call, each
// handed to the system at once (its own write calls, no buffer of the C runtime's) so that a
// crash of the process loses at most the call in progress. When a write fails the file is
// closed and the reason kept, a full disk named as such; nothing more is written.
#pragma once

#include <string>
#include <vector>

#include "call_record.h"

namespace capture {

class CaptureFile {
public:
    CaptureFile() = default;
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Starts the file at path, replacing a file there, with comment lines saying who writes it.
    // False, with error set, when it cannot be made.
    bool open(const std::string& path, const std::vector<std::string>& comments,
              std::string& error) noexcept;
    void close() noexcept;
    bool isOpen() const { return open_; }
    const std::string& path() const { return path_; }

    // Writes the call's line. False when it could not, with the reason in error(); the file is
    // closed then.
    bool write(const CallRecord& record) noexcept;
    const std::string& error() const { return error_; }

private:
    bool flushText(const char* what) noexcept;

#if defined(_WIN32)
    void* file_ = nullptr; // a HANDLE
#else
    int file_ = -1;
#endif
    bool open_ = false;
    std::string path_;
    std::string text_;
    std::string error_;
};

} // namespace capture

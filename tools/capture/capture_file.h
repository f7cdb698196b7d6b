// A capture file being written: the header and comment lines, then one line per call, each
// written and flushed at once so that a crash of the process loses at most the call in
// progress. When a write fails the file is closed and the reason kept; nothing more is written.
#pragma once

#include <cstdio>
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
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    // Writes the call's line. False when it could not, with the reason in error(); the file is
    // closed then.
    bool write(const CallRecord& record) noexcept;
    const std::string& error() const { return error_; }

private:
    bool flushText(const char* what) noexcept;

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string text_;
    std::string error_;
};

} // namespace capture

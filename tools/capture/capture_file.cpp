/*
 * Writes a capture through one C stream, with text_ as the buffer for both the opening lines and
 * each call. open() must succeed before write() can do anything; write() formats a whole line
 * first and then hands it to flushText(). Any failure there or in formatting closes the stream,
 * and from then on write() returns false until open() is called again, while error_ keeps the
 * reason.
 */
#include "capture_file.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "capture_format.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace capture {
namespace {

// Writes text and flushes it; false when either fails, with why in the system's words. On
// Windows the C runtime may give a full disk as EINVAL, so the system's own error is asked.
bool writeOut(std::FILE* file, const std::string& text, std::string& why) {
    // Both error codes are cleared first, so that a nonzero code afterwards comes from this write
    // and not from an earlier call.
    errno = 0;
#if defined(_WIN32)
    SetLastError(ERROR_SUCCESS);
#endif
    if (std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0) {
        return true;
    }
#if defined(_WIN32)
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
        why = "disk full (Windows error " + std::to_string(code) + ")";
        return false;
    }
    if (code != ERROR_SUCCESS) {
        char words[256] = {};
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, words, sizeof words, nullptr);
        // System messages end in a full stop and a line break, which would split the sentence the
        // error number is added to.
        while (n > 0 && (words[n - 1] == '\r' || words[n - 1] == '\n' || words[n - 1] == '.')) {
            --n;
        }
        const std::string number = "Windows error " + std::to_string(code);
        why = n > 0 ? std::string(words, n) + " (" + number + ")" : number;
        return false;
    }
#endif
    why = errno == ENOSPC ? std::string("disk full (") + std::strerror(errno) + ")"
                          : std::string(std::strerror(errno));
    return false;
}

} // namespace

CaptureFile::~CaptureFile() {
    close();
}

bool CaptureFile::open(const std::string& path, const std::vector<std::string>& comments,
                       std::string& error) noexcept {
    close();
    try {
        path_ = path;
        error_.clear();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            error = "capture " + path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        // From here the member owns the stream, so close() in the handler below releases it if
        // building the comment lines runs out of memory.
        file_ = file;
        text_.reserve(512);
        text_ = headerLine;
        text_ += '\n';
        for (const auto& c : comments) {
            // A comment holds file names, which may hold any byte: escaped like a text.
            Text comment;
            comment.bytes = c;
            std::string quoted;
            appendText(quoted, comment);
            text_ += "# ";
            // Drops the quotes appendText put around the text; they are there because comment.null
            // is false. The name a"b is quoted as "a\"b" and written as a\"b, and a line break
            // becomes \x0a, so each comment stays on one line.
            text_.append(quoted, 1, quoted.size() - 2);
            text_ += '\n';
        }
        if (!flushText("cannot be written")) {
            error = "capture " + path + ": " + error_;
            return false;
        }
        return true;
    } catch (const std::exception&) {
        error = "capture " + path + ": out of memory";
        close();
        return false;
    }
}

void CaptureFile::close() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// Needs an open file. Building the message can itself run out of memory, in which case the short
// text in what is kept alone.
bool CaptureFile::flushText(const char* what) noexcept {
    try {
        std::string why;
        if (writeOut(file_, text_, why)) {
            return true;
        }
        error_ = std::string(what) + ": " + why;
    } catch (...) {
        error_ = what;
    }
    close();
    return false;
}

bool CaptureFile::write(const CallRecord& record) noexcept {
    if (file_ == nullptr) {
        return false;
    }
    try {
        // clear() keeps the capacity, so later lines reuse the storage. The file is untouched
        // until the line is complete: running out of memory here leaves no partial line.
        text_.clear();
        appendLine(text_, record);
    } catch (const std::exception&) {
        error_ = "out of memory";
        close();
        return false;
    }
    return flushText("cannot be written");
}

} // namespace capture

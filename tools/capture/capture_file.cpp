#include "capture_file.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "capture_format.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace capture {
namespace {

#if defined(_WIN32)
std::string windowsWords(DWORD code) {
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
        return "disk full (Windows error " + std::to_string(code) + ")";
    }
    char words[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, words, sizeof words, nullptr);
    while (n > 0 && (words[n - 1] == '\r' || words[n - 1] == '\n' || words[n - 1] == '.')) {
        --n;
    }
    const std::string number = "Windows error " + std::to_string(code);
    return n > 0 ? std::string(words, n) + " (" + number + ")" : number;
}

// Writes every byte; false, with why in the system's words, when it cannot. A disk that fills
// part way takes what fits and refuses the rest, so the rest is written again: then the system
// says the disk is full.
bool writeOut(void* file, const std::string& text, std::string& why) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD n = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
        if (!WriteFile(static_cast<HANDLE>(file), at, n, &written, nullptr)) {
            why = windowsWords(GetLastError());
            return false;
        }
        if (written == 0) {
            why = windowsWords(ERROR_DISK_FULL);
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}
#else
bool writeOut(int file, const std::string& text, std::string& why) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(file, at, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int error = written == 0 ? ENOSPC : errno;
            why = error == ENOSPC ? std::string("disk full (") + std::strerror(error) + ")"
                                  : std::string(std::strerror(error));
            return false;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}
#endif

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
#if defined(_WIN32)
        // The name is in the system's code page, as the C runtime's fopen would take it.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = "capture " + path + ": cannot be written: " + windowsWords(GetLastError());
            return false;
        }
#else
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0) {
            error = "capture " + path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
#endif
        file_ = file;
        open_ = true;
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
    if (!open_) {
        return;
    }
#if defined(_WIN32)
    CloseHandle(static_cast<HANDLE>(file_));
#else
    ::close(file_);
#endif
    open_ = false;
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
    if (!open_) {
        return false;
    }
    try {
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

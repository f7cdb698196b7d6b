#include "capture_file.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "capture_format.h"

namespace capture {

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

bool CaptureFile::flushText(const char* what) noexcept {
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size() ||
        std::fflush(file_) != 0) {
        try {
            error_ = std::string(what) + ": " + std::strerror(errno);
        } catch (...) {
            error_.clear();
        }
        close();
        return false;
    }
    return true;
}

bool CaptureFile::write(const CallRecord& record) noexcept {
    if (file_ == nullptr) {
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

#include "input_file.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "read_error.h"

namespace panelhost {
namespace {

namespace fs = std::filesystem;

std::string kindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::regular:
        return {};
    case fs::file_type::directory:
        return "a directory, not a file";
    case fs::file_type::fifo:
        return "a FIFO (named pipe), not a regular file";
    case fs::file_type::socket:
        return "a socket, not a regular file";
    case fs::file_type::block:
        return "a block device, not a regular file";
    case fs::file_type::character:
        return "a character device, not a regular file";
    case fs::file_type::not_found:
        return "no such file";
    default:
        return "not a regular file";
    }
}

#if !defined(_WIN32)
fs::file_type typeOf(mode_t mode) {
    return S_ISREG(mode)    ? fs::file_type::regular
           : S_ISDIR(mode)  ? fs::file_type::directory
           : S_ISFIFO(mode) ? fs::file_type::fifo
           : S_ISSOCK(mode) ? fs::file_type::socket
           : S_ISBLK(mode)  ? fs::file_type::block
           : S_ISCHR(mode)  ? fs::file_type::character
                            : fs::file_type::unknown;
}

// A descriptor that closes itself.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};
#endif

} // namespace

std::string notARegularFile(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec && status.type() != fs::file_type::not_found) {
        return "cannot be read (" + ec.message() + ")";
    }
    return kindOf(status.type());
}

InputStream::~InputStream() {
#if defined(_WIN32)
    if (file_ != nullptr) {
        std::fclose(file_);
    }
#else
    if (fd_ >= 0) {
        ::close(fd_);
    }
#endif
}

bool InputStream::open(const fs::path& file, const std::string& what, std::string& error) {
    name_ = file.string();
    what_ = what;
#if defined(_WIN32)
    if (const std::string kind = notARegularFile(file); !kind.empty()) {
        error = readError(name_, kind);
        return false;
    }
    file_ = _wfopen(file.c_str(), L"rb");
    if (file_ == nullptr) {
        error = readError(name_, "cannot open " + what);
        return false;
    }
    return true;
#else
    // Opened without blocking, so that a FIFO cannot hold the open; judged by what was opened.
    Descriptor d{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (d.fd < 0) {
        error = readError(name_, errno == ENOENT
                                     ? "no such file"
                                     : "cannot open " + what + " (" + std::strerror(errno) + ")");
        return false;
    }
    struct stat info {};
    if (::fstat(d.fd, &info) != 0) {
        error = readError(name_, "cannot open " + what + " (" + std::strerror(errno) + ")");
        return false;
    }
    if (const std::string kind = kindOf(typeOf(info.st_mode)); !kind.empty()) {
        error = readError(name_, kind);
        return false;
    }
    fd_ = d.fd;
    d.fd = -1;
    return true;
#endif
}

long InputStream::read(char* buffer, std::size_t size, std::string& error) {
#if defined(_WIN32)
    const std::size_t n = std::fread(buffer, 1, size, file_);
    if (n == 0 && std::ferror(file_)) {
        error = readError(name_, "cannot read " + what_);
        return -1;
    }
    return static_cast<long>(n);
#else
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            error = readError(name_, "cannot read " + what_ + " (" + std::strerror(errno) + ")");
            return -1;
        }
    }
#endif
}

std::optional<std::string> readInputFile(const fs::path& file, const std::string& what,
                                         std::string& error) {
    InputStream in;
    if (!in.open(file, what, error)) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const long n = in.read(buffer, sizeof buffer, error);
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string notADirectory(const fs::path& directory) {
    std::error_code ec;
    const fs::file_status status = fs::status(directory, ec);
    switch (status.type()) {
    case fs::file_type::directory:
        return {};
    case fs::file_type::not_found:
        return "no such directory";
    case fs::file_type::regular:
        return "a regular file, not a directory";
    default:
        return ec ? "cannot be read (" + ec.message() + ")" : "not a directory";
    }
}

} // namespace panelhost

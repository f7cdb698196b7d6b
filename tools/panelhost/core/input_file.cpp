#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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

std::optional<std::string> readInputFile(const fs::path& file, const std::string& what,
                                         std::string& error) {
    const std::string name = file.string();
#if defined(_WIN32)
    if (const std::string kind = notARegularFile(file); !kind.empty()) {
        error = readError(name, kind);
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = readError(name, "cannot open " + what);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
#else
    // Opened without blocking, so that a FIFO cannot hold the open; judged by what was opened.
    Descriptor d{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (d.fd < 0) {
        error = readError(name, errno == ENOENT
                                    ? "no such file"
                                    : "cannot open " + what + " (" + std::strerror(errno) + ")");
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(d.fd, &info) != 0) {
        error = readError(name, "cannot open " + what + " (" + std::strerror(errno) + ")");
        return std::nullopt;
    }
    if (const std::string kind = kindOf(typeOf(info.st_mode)); !kind.empty()) {
        error = readError(name, kind);
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            error = readError(name, "cannot read " + what + " (" + std::strerror(errno) + ")");
            return std::nullopt;
        }
    }
#endif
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

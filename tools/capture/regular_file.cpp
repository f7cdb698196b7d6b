/*
 * Opens a path only if a regular file is there, and reads it in pieces through stdio on Windows
 * and a descriptor elsewhere. open settles the kind of file first, then skipByteOrderMark reads up
 * to three bytes through read and moves to the start of the text, so the caller's first read
 * begins there. Failures are returned as words in why, and a failed open leaves the object closed.
 * readWholeFile runs the same steps to the end of the file.
 */
#include "regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace capture {
namespace {

namespace fs = std::filesystem;

// An empty result means the file is accepted; the callers test for that.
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
// Translates the mode from fstat into the library's file types, so that both platforms share the
// words of kindOf.
fs::file_type typeOf(mode_t mode) {
    return S_ISREG(mode)    ? fs::file_type::regular
           : S_ISDIR(mode)  ? fs::file_type::directory
           : S_ISFIFO(mode) ? fs::file_type::fifo
           : S_ISSOCK(mode) ? fs::file_type::socket
           : S_ISBLK(mode)  ? fs::file_type::block
           : S_ISCHR(mode)  ? fs::file_type::character
                            : fs::file_type::unknown;
}
#endif

} // namespace

std::string notARegularFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    // A missing path may set ec as well, so it is let through here to get its own words from
    // kindOf. Symbolic links are followed, so the answer is about their target.
    if (ec && status.type() != fs::file_type::not_found) {
        return "cannot be read (" + ec.message() + ")";
    }
    return kindOf(status.type());
}

RegularFile::~RegularFile() {
    close();
}

// The members already have their defaults, so the close() in the assignment finds nothing open.
RegularFile::RegularFile(RegularFile&& other) noexcept {
    *this = std::move(other);
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        // The file held so far must be closed before its handle is overwritten. The exchange below
        // leaves the other object without a handle, so that just one of the two closes it.
        close();
        what_ = std::move(other.what_);
        size_ = other.size_;
#if defined(_WIN32)
        file_ = std::exchange(other.file_, nullptr);
#else
        fd_ = std::exchange(other.fd_, -1);
#endif
    }
    return *this;
}

bool RegularFile::isOpen() const {
#if defined(_WIN32)
    return file_ != nullptr;
#else
    return fd_ >= 0;
#endif
}

void RegularFile::close() {
#if defined(_WIN32)
    if (file_ != nullptr) {
        std::fclose(static_cast<std::FILE*>(file_));
        file_ = nullptr;
    }
#else
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
#endif
}

bool RegularFile::open(const std::string& path, std::string& why, const std::string& what) {
    close();
    // Kept because later messages from read and skipByteOrderMark name the file by it.
    what_ = what;
#if defined(_WIN32)
    // Windows has no FIFO to block on a path; what is there is judged before it is opened.
    if (const std::string kind = notARegularFile(path); !kind.empty()) {
        why = kind;
        return false;
    }
    std::FILE* file = _wfopen(fs::path(path).c_str(), L"rb");
    if (file == nullptr) {
        why = "cannot open " + what + " (" + std::strerror(errno) + ")";
        return false;
    }
    file_ = file;
    std::error_code ec;
    const auto bytes = fs::file_size(fs::path(path), ec);
    size_ = ec ? 0 : static_cast<std::uint64_t>(bytes);
    return skipByteOrderMark(why);
#else
    // Opened without blocking, so that a FIFO cannot hold the open; judged by what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Gives a missing file the same words as kindOf does.
        why = errno == ENOENT ? "no such file"
                              : "cannot open " + what + " (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The message is made before the descriptor is closed, since close may change errno.
        why = "cannot open " + what + " (" + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    // The descriptor is examined, not the path, so the answer holds for the very file that will be
    // read even if the path is replaced meanwhile.
    if (const std::string kind = kindOf(typeOf(info.st_mode)); !kind.empty()) {
        why = kind;
        ::close(fd);
        return false;
    }
    // Set only once the file is accepted, as the refusals above close the local fd themselves, and
    // before skipByteOrderMark, which reads through it.
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return skipByteOrderMark(why);
#endif
}

// Needs the file open at its first byte. Both failures and refusals close it.
bool RegularFile::skipByteOrderMark(std::string& why) {
    unsigned char first[3] = {};
    std::size_t n = 0;
    // One read may bring fewer bytes than asked for, so it is repeated until three are there or
    // the file ends; a shorter file leaves n at 0, 1 or 2.
    while (n < sizeof first) {
        const long long got = read(reinterpret_cast<char*>(first) + n, sizeof first - n, why);
        if (got < 0) {
            close();
            return false;
        }
        if (got == 0) {
            break;
        }
        n += static_cast<std::size_t>(got);
    }
    // Two bytes are enough to tell UTF-16, in either byte order.
    if (n >= 2 &&
        ((first[0] == 0xff && first[1] == 0xfe) || (first[0] == 0xfe && first[1] == 0xff))) {
        why = what_ + " is saved as UTF-16 (what Notepad calls \"Unicode\"); save it as UTF-8 "
                      "or ANSI";
        close();
        return false;
    }
    std::size_t keep = 0; // the bytes read that belong to the text
    if (n == 3 && first[0] == 0xef && first[1] == 0xbb && first[2] == 0xbf) {
        // Makes size() count the text alone: a file of 103 bytes with the mark reports 100. keep
        // stays 0, so the offset is 3; without a mark keep equals n and the offset is 0.
        size_ -= 3;
    } else {
        keep = n;
    }
    // Back to the first byte of the text.
    const long offset = static_cast<long>(n - keep);
#if defined(_WIN32)
    const bool moved = std::fseek(static_cast<std::FILE*>(file_), offset, SEEK_SET) == 0;
#else
    const bool moved = ::lseek(fd_, offset, SEEK_SET) == offset;
#endif
    if (!moved) {
        why = "cannot read " + what_ + " (" + std::strerror(errno) + ")";
        close();
        return false;
    }
    return true;
}

// A file that is not open reads as one at its end, with 0 and no message.
long long RegularFile::read(char* into, std::size_t size, std::string& why) {
#if defined(_WIN32)
    auto* file = static_cast<std::FILE*>(file_);
    if (file == nullptr) {
        return 0;
    }
    const std::size_t n = std::fread(into, 1, size, file);
    // A count of 0 can mean the end or an error, and ferror tells which. Bytes that did arrive are
    // returned even if an error cut the read short.
    if (n == 0 && std::ferror(file)) {
        why = "cannot read " + what_ + " (" + std::strerror(errno) + ")";
        return -1;
    }
    return static_cast<long long>(n);
#else
    if (fd_ < 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, into, size);
        if (n >= 0) {
            return static_cast<long long>(n);
        }
        // EINTR means a signal came before any byte was read, so the read is simply made again.
        if (errno != EINTR) {
            why = "cannot read " + what_ + " (" + std::strerror(errno) + ")";
            return -1;
        }
    }
#endif
}

// A failed open leaves text as it was; a failed read leaves in it the part read so far.
bool readWholeFile(const std::string& path, std::string& text, std::string& why,
                   const std::string& what) {
    RegularFile file;
    if (!file.open(path, why, what)) {
        return false;
    }
    text.clear();
    // The size only saves reallocations. The loop runs until read returns 0, so a file that has
    // grown or shrunk since it was opened is still read to its actual end.
    text.reserve(static_cast<std::size_t>(file.size()));
    char buffer[65536];
    for (;;) {
        // With full reads, a file of 100000 bytes comes as 65536 and then 34464, and a third read
        // returns 0.
        const long long n = file.read(buffer, sizeof buffer, why);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace capture

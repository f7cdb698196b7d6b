// A file a tool is given to read: a regular file or nothing. A directory, a FIFO, a device or a
// socket is refused with what it is, before anything could block on it or read without end, and
// a missing file says so. The file is read in pieces, so that a reader holds what it needs of it
// and not the whole. The capture reader reads captures through it, and the emulator's readers
// (facility, scenario, layout files) read their files through it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace capture {

// "a directory, not a file", "a FIFO (named pipe), not a regular file", ... for anything that is
// not a regular file; "no such file" when nothing is there; empty for a regular file.
std::string notARegularFile(const std::string& path);

class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;

    // Opens path for reading when it is a regular file. False, with why set ("no such file", "a
    // directory, not a file", "cannot open WHAT (the system's words)"), otherwise. Every file a
    // tool reads is text: the byte-order mark an editor may put first (Notepad's UTF-8) is
    // skipped, and a file saved as UTF-16 (Notepad's "Unicode") is refused with how to save it.
    bool open(const std::string& path, std::string& why, const std::string& what = "the file");
    bool isOpen() const;
    void close();

    // Reads up to size bytes into into: the count read, 0 at the end of the file, or -1 with
    // why set ("cannot read WHAT (...)").
    long long read(char* into, std::size_t size, std::string& why);

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

private:
    bool skipByteOrderMark(std::string& why);

    std::string what_;
    std::uint64_t size_ = 0;
#if defined(_WIN32)
    void* file_ = nullptr; // a FILE*
#else
    int fd_ = -1;
#endif
};

// The whole file, for readers of small files. False, with why set, as open and read say.
bool readWholeFile(const std::string& path, std::string& text, std::string& why,
                   const std::string& what = "the file");

} // namespace capture

#include "tap_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace script_tap {
namespace {

const char* const folderReason = "it is a folder, not a file";
const char* const deviceReason = "it is not a regular file (a device, a pipe or a socket)";

#if defined(_WIN32)
std::string utf8Name(const wchar_t* wide, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, length, &out[0], n, nullptr, nullptr);
    }
    return out;
}

// A name in the system's code page when every character of it has one there; else empty.
std::string inCodePage(const std::wstring& wide) {
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                                      static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                        &out[0], n, nullptr, &lost);
    return lost ? std::string() : out;
}
#endif

// A regular file open for reading; anything else is refused before it is opened for reading.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile() {
#if defined(_WIN32)
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
#else
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }

    bool open(const std::string& file, std::string& why) {
#if defined(_WIN32)
        const std::wstring wide = wideName(file);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            why = windowsError(GetLastError());
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            why = folderReason;
            return false;
        }
        handle_ = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            why = windowsError(GetLastError());
            return false;
        }
        LARGE_INTEGER size{};
        if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileSizeEx(handle_, &size)) {
            why = deviceReason;
            return false;
        }
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        return true;
#else
        // Looked at before it is opened: opening a device or a pipe may wait or act.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            why = std::strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            why = folderReason;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = deviceReason;
            return false;
        }
        fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            why = std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = deviceReason;
            return false;
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
        return true;
#endif
    }

    std::uint64_t size() const {
        return size_;
    }

    // Bytes read into buffer; 0 at the end; -1, with why set, on failure.
    long read(char* buffer, std::size_t n, std::string& why) {
#if defined(_WIN32)
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(n), &got, nullptr)) {
            why = windowsError(GetLastError());
            return -1;
        }
        return static_cast<long>(got);
#else
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, n);
            if (got >= 0) {
                return static_cast<long>(got);
            }
            if (errno != EINTR) {
                why = std::strerror(errno);
                return -1;
            }
        }
#endif
    }

private:
#if defined(_WIN32)
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

constexpr std::size_t blockSize = 64 * 1024;

} // namespace

#if defined(_WIN32)
std::wstring wideName(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    }
    return out;
}

std::string windowsError(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = n > 0 ? utf8Name(text, static_cast<int>(n)) : std::string();
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    const std::string number = "Windows error " + std::to_string(code);
    return words.empty() ? number : words + " (" + number + ")";
}
#endif

std::string libraryFileOf(const void* address) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return {};
    }
    // Long path names go past MAX_PATH: the buffer grows until the name fits.
    for (DWORD size = MAX_PATH + 1; size <= 65536; size *= 2) {
        std::vector<wchar_t> name(size);
        const DWORD n = GetModuleFileNameW(module, name.data(), size);
        if (n == 0) {
            return {};
        }
        if (n < size) {
            return utf8Name(name.data(), static_cast<int>(n));
        }
    }
    return {};
#else
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
#endif
}

bool readRegularFile(const std::string& file, std::size_t limit, std::string& content,
                     std::string& why) {
    RegularFile in;
    if (!in.open(file, why)) {
        return false;
    }
    if (in.size() > limit) {
        why = "it is " + std::to_string(in.size()) + " bytes long, more than the " +
              std::to_string(limit) + " a side file may be";
        return false;
    }
    content.clear();
    std::vector<char> block(blockSize);
    for (;;) {
        const long n = in.read(block.data(), block.size(), why);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(block.data(), static_cast<std::size_t>(n));
        if (content.size() > limit) {
            why = "it grew past the " + std::to_string(limit) + " bytes a side file may be";
            return false;
        }
    }
}

Holds fileHolds(const std::string& file, std::string_view needle, std::string& why) {
    RegularFile in;
    if (!in.open(file, why)) {
        return Holds::Unreadable;
    }
    // The end of the block before is kept, so a needle across two blocks is found.
    std::string window;
    std::vector<char> block(blockSize);
    for (;;) {
        const long n = in.read(block.data(), block.size(), why);
        if (n < 0) {
            return Holds::Unreadable;
        }
        if (n == 0) {
            return Holds::No;
        }
        window.append(block.data(), static_cast<std::size_t>(n));
        if (window.find(needle) != std::string::npos) {
            return Holds::Yes;
        }
        if (window.size() >= needle.size()) {
            window.erase(0, window.size() - needle.size() + 1);
        }
    }
}

std::string notARegularFile(const std::string& file) {
#if defined(_WIN32)
    const std::wstring wide = wideName(file);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return folderReason;
    }
    // Opened for neither reading nor writing: only what it is is asked. A device may have no
    // attributes and still open.
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? std::string() : deviceReason;
#else
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        return folderReason;
    }
    return S_ISREG(st.st_mode) ? std::string() : deviceReason;
#endif
}

bool fileExists(const std::string& file) {
#if defined(_WIN32)
    return GetFileAttributesW(wideName(file).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
#endif
}

Made makeNewFile(const std::string& file, std::string& why) {
#if defined(_WIN32)
    const std::wstring wide = wideName(file);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Made::Taken;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return Made::Taken;
        }
        why = windowsError(error);
        return Made::Failed;
    }
    CloseHandle(handle);
    return Made::Made;
#else
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return Made::Taken;
        }
        why = std::strerror(errno);
        return Made::Failed;
    }
    ::close(fd);
    return Made::Made;
#endif
}

std::string runtimeFileName(const std::string& file, std::string& why) {
#if defined(_WIN32)
    if (GetACP() == CP_UTF8) {
        return file;
    }
    const std::wstring wide = wideName(file);
    std::string name = inCodePage(wide);
    if (name.empty()) {
        std::vector<wchar_t> shortName(wide.size() + 1);
        const DWORD n =
            GetShortPathNameW(wide.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
        if (n > 0 && n < shortName.size()) {
            name = inCodePage(std::wstring(shortName.data(), n));
        }
    }
    if (name.empty()) {
        why = "its name cannot be spelled in this system's code page and it has no short name";
    }
    return name;
#else
    (void)why;
    return file;
#endif
}

std::string fromSystemCodePage(std::string_view bytes) {
#if defined(_WIN32)
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        return std::string(bytes);
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    return utf8Name(wide.data(), n);
#else
    return std::string(bytes);
#endif
}

} // namespace script_tap

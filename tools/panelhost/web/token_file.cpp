/*
 * Keeps an access token in a file and hands the same one back on the next start. keptToken first
 * tries readToken, unless a fresh token is asked for: nothing returned with why empty means there
 * is no file yet, while a reason in why is a refusal and ends the call. Otherwise it makes a token
 * and passes it to writeToken, which fills a temporary file and moves it over the real one. Both
 * helpers exist twice under the same contract, checking access lists on Windows and owner and mode
 * bits elsewhere. tokenFileFor picks the path.
 */
#include "token_file.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: the others need its types.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "access_token.h"

namespace panelhost::web {
namespace fs = std::filesystem;
namespace {

// Exactly 64 lower-case hex digits. This has to accept what makeAccessToken gives by default, or a
// file just written would be refused on the next start.
bool isToken(std::string_view s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What a file holds, without the line end a hand may have added.
std::string_view withoutLineEnd(std::string_view s) {
    // Takes off any run of line ends, so \n and \r\n go alike; a trailing space stays and makes
    // isToken fail. The result points into the caller's bytes, which must outlive it.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// A longer file is read up to here and no further; 256 bytes of other text are still too long for
// a token and fail isToken.
constexpr std::size_t longestRead = 256; // a token and a line end, with room to spare

// A file name for an address: letters, digits, dots and dashes as they are, the rest ('_' for
// the colons of an IPv6 address, which Windows does not allow in a name).
std::string addressName(const std::string& address, int port) {
    // Address ::1 with port 8080 gives web-token-__1-8080. A slash becomes '_' too, so the result
    // stays a single file name.
    std::string name = "web-token-";
    for (char c : address) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
        name += plain ? c : '_';
    }
    return name + "-" + std::to_string(port);
}

// A name beside the file for writing it whole before it takes the file's place.
fs::path temporaryBeside(const fs::path& file) {
    // It has to be in the same folder, because a rename replaces a file in one step only within
    // one file system. The random suffix keeps two starts from choosing the same name. Without
    // random numbers it is "0", and a leftover of that name makes the exclusive create in
    // writeToken fail instead of being written over.
    auto suffix = makeAccessToken(4);
    return file.parent_path() / (file.filename().string() + ".new-" + (suffix ? *suffix : "0"));
}

#if defined(_WIN32)

std::string lastError() {
    // Read before anything else, as later calls may change it. FormatMessageA allocates the text
    // itself; when it fails, text stays null, the bare number is used and LocalFree has nothing to
    // do.
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string why = text ? text : "error " + std::to_string(code);
    LocalFree(text);
    // System messages end with a full stop and a line end, which would break the sentence they are
    // put into.
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) {
        why.pop_back();
    }
    return why;
}

// The SID of the user this program runs as, in a buffer of its own.
std::vector<unsigned char> currentUser() {
    HANDLE token = nullptr;
    std::vector<unsigned char> info;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        // This call has no buffer and is meant to fail; it gives the size needed. The SID lies in
        // the same buffer behind the TOKEN_USER, so the size of the struct alone would not do.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        info.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
            info.clear();
        }
        CloseHandle(token);
    }
    return info;
}

struct LocalMemory {
    void operator()(void* p) const { LocalFree(p); }
};

// The SID points into the vector, so it holds only while user is alive and unchanged. It is null
// when currentUser failed, which callers check before they compare or use it.
PSID sidOf(std::vector<unsigned char>& user) {
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::string sidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return "an unknown account";
    }
    std::string out = text;
    LocalFree(text);
    return out;
}

// Whether anyone but the user (and the system and administrators, who read every file) may
// read or change the file, by its owner and access list. Empty when only the user may.
std::string othersMay(const fs::path& file, PSID user) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return "cannot be checked: its access list is not readable";
    }
    // owner and dacl point into this block, so it must live until the loop below is done; holding
    // it here also frees it on every return.
    std::unique_ptr<void, LocalMemory> held(sd);
    if (owner == nullptr || !EqualSid(owner, user)) {
        return "belongs to " + (owner ? sidText(owner) : std::string("nobody")) + ", not to you";
    }
    // No list is not the same as an empty one: without a list Windows lets everyone in, with an
    // empty one it grants nobody access, and the loop then finds nothing to refuse.
    if (dacl == nullptr) {
        return "can be read and changed by anyone (it has no access list)";
    }
    // Reading or changing the contents counts, and so do WRITE_DAC and WRITE_OWNER, with which an
    // account could grant itself the rest. Being allowed to read the attributes alone does not.
    constexpr DWORD reach = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                            GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            continue;
        }
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // SidStart is just the first word of a SID that runs on past the struct, so its address
        // stands for the whole.
        PSID sid = &allowed->SidStart;
        if ((allowed->Mask & reach) != 0 && !EqualSid(sid, user) &&
            !IsWellKnownSid(sid, WinLocalSystemSid) &&
            !IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            return "can be read or changed by " + sidText(sid) + " too";
        }
    }
    return {};
}

// The token of the file, nothing when it has none (why empty) or is refused (why set).
std::optional<std::string> readToken(const fs::path& file, std::string& why) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        // For a missing file or folder why stays empty, which keptToken takes as leave to make a
        // token; other failures must set it.
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            why = "cannot be read (" + lastError() + ")";
        }
        return std::nullopt;
    }
    // A symbolic link is a reparse point, and the open further down would follow it to another
    // file.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        why = "is not a plain file";
        return std::nullopt;
    }
    auto user = currentUser();
    if (!sidOf(user)) {
        why = "cannot be checked: the account this program runs as is not known";
        return std::nullopt;
    }
    why = othersMay(file, sidOf(user));
    if (!why.empty()) {
        return std::nullopt;
    }
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "cannot be read (" + lastError() + ")";
        return std::nullopt;
    }
    char buffer[longestRead];
    DWORD got = 0;
    const bool read = ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    const std::string_view text = withoutLineEnd({buffer, read ? got : 0});
    if (!read || !isToken(text)) {
        why = "does not hold an access token";
        return std::nullopt;
    }
    return std::string(text);
}

bool writeToken(const fs::path& file, const std::string& token, std::string& why) {
    std::error_code ec; // in the profile: the user's alone, as what it holds
    fs::create_directories(file.parent_path(), ec);
    auto user = currentUser();
    // The file's own access list, the user alone on it, nothing inherited.
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(sidOf(user));
    PACL acl = nullptr;
    // The order matters: without a SID the trustee above is null, and the first test stops before
    // the list is built from it.
    if (!sidOf(user) || SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) {
        why = "cannot be made only yours: the account this program runs as is not known";
        return false;
    }
    std::unique_ptr<void, LocalMemory> heldAcl(acl);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // attributes points to sd and sd to acl, so all three must live until the file is created.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &sd, FALSE};

    const fs::path temporary = temporaryBeside(file);
    // The access list is given at creation, so the file does not exist for a moment with a wider
    // one. CREATE_NEW insists on a new file, since Windows ignores these attributes when it opens
    // an existing one.
    HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "cannot be written (" + lastError() + ")";
        return false;
    }
    const std::string text = token + "\r\n";
    DWORD wrote = 0;
    const bool written =
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
        wrote == text.size() && FlushFileBuffers(h);
    // Closed before the move, because the file was opened without sharing and Windows will not
    // rename it while it is held so.
    CloseHandle(h);
    if (!written || !MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        why = "cannot be written (" + lastError() + ")";
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

#else

std::string modeText(mode_t mode) {
    char buffer[8];
    // The mask drops the file type, so 0100640 prints as 0640; what is left has at most four octal
    // digits and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(mode & 07777));
    return buffer;
}

std::optional<std::string> readToken(const fs::path& file, std::string& why) {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting for a
    // writer when the name is a FIFO. The checks below ask fstat about this descriptor, so they
    // concern the very file that is read, even if the name passes to another one meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) {
            why = "is a symbolic link";
        } else if (errno != ENOENT) {
            why = std::string("cannot be read (") + std::strerror(errno) + ")";
        }
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
    } else if (st.st_uid != geteuid()) {
        why = "belongs to user " + std::to_string(st.st_uid) + ", not to you (user " +
              std::to_string(geteuid()) + ")";
    } else if ((st.st_mode & 077) != 0) {
        why = "can be read or changed by others (mode " + modeText(st.st_mode) +
              "; chmod 600 makes it yours alone)";
    } else {
        char buffer[longestRead];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        text = std::string(withoutLineEnd({buffer, got > 0 ? static_cast<std::size_t>(got) : 0}));
        if (!isToken(text)) {
            why = "does not hold an access token";
        }
    }
    ::close(fd);
    if (!why.empty()) {
        return std::nullopt;
    }
    return text;
}

// The folders of the path that are missing, made for the user alone.
bool makeFolders(const fs::path& folder, std::string& why) {
    std::error_code ec;
    // Goes up until a folder exists, then makes the missing ones on the way back: with only
    // ~/.local there, state comes first and panelhost after it. The empty path ends the climb for
    // a relative path.
    if (folder.empty() || fs::is_directory(folder, ec)) {
        return true;
    }
    if (!makeFolders(folder.parent_path(), why)) {
        return false;
    }
    // EEXIST is no failure, as another start may have made the folder since the check above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot be written: the folder " + folder.string() + " cannot be made (" +
              std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool writeToken(const fs::path& file, const std::string& token, std::string& why) {
    if (!makeFolders(file.parent_path(), why)) {
        return false;
    }
    const fs::path temporary = temporaryBeside(file);
    // O_EXCL insists on a new file; an existing one would keep its own owner and mode, whatever
    // the 0600 here says.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    const std::string text = token + "\n";
    // 0600 whatever the umask takes away: the user reads and writes it, nobody else.
    const bool written =
        fchmod(fd, 0600) == 0 &&
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        fsync(fd) == 0;
    // Kept aside because close may change errno before the message is put together.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        // When the writing went well it was the rename that failed, and its cause is still in
        // errno; otherwise the cause is the one saved before close.
        why = std::string("cannot be written (") + std::strerror(written ? errno : error) + ")";
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

#endif

} // namespace

fs::path tokenFileFor(const std::string& address, int port) {
    fs::path base;
#if defined(_WIN32)
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) {
        base = local;
    } else if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) {
        base = fs::path(profile) / "AppData" / "Local";
    }
#else
    // A relative XDG_STATE_HOME is no place, as for every program that follows it.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = fs::path(home) / ".local" / "state";
    }
#endif
    // Without this the result would be a relative path, and the token would land in whatever
    // folder the program was started from.
    if (base.empty()) {
        return {};
    }
    return base / "panelhost" / addressName(address, port);
}

std::optional<KeptToken> keptToken(const fs::path& file, bool fresh, std::string& why) {
    // An empty why is read below as "no file yet", so a reason left from an earlier call would
    // turn a first start into a refusal.
    why.clear();
    if (!fresh) {
        if (auto token = readToken(file, why)) {
            return KeptToken{std::move(*token), false};
        }
        if (!why.empty()) {
            return std::nullopt;
        }
    }
    // Reached when there is no file or when fresh is set; a refused file is not replaced unless
    // the caller asks for it.
    auto token = makeAccessToken();
    if (!token) {
        why = "cannot be made: the system gives no random numbers";
        return std::nullopt;
    }
    if (!writeToken(file, *token, why)) {
        return std::nullopt;
    }
    return KeptToken{std::move(*token), true};
}

} // namespace panelhost::web

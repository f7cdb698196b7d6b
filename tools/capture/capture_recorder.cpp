#include "capture_recorder.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "capture_format.h"
#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace capture {
namespace {

// Replies of the host given in one call of it stay few: all but PS, PI and PR replies come back
// at once. A script that keeps hundreds of parent replies out is already broken.
constexpr std::size_t hostReplyLimit = 4096;
constexpr std::size_t scriptReplyLimit = 256;

// Writes text and flushes it; false when either fails, with why in the system's words. On
// Windows the C runtime may give a full disk as EINVAL, so the system's own error is asked.
bool writeOut(std::FILE* file, const std::string& text, std::string& why) {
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

Recorder::Recorder() {
    line_.command.sub.resize(static_cast<std::size_t>(PressCommand::maxSubs));
    hostReplies_.reserve(64);
    scriptReplies_.reserve(16);
    text_.reserve(512);
}

Recorder::~Recorder() {
    close();
}

bool Recorder::open(const std::string& path, const std::vector<std::string>& comments,
                    std::string& error) noexcept {
    close();
    try {
        path_ = path;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            error = "capture " + path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        file_ = file;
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
        std::string why;
        if (!writeOut(file_, text_, why)) {
            error = "capture " + path + ": cannot be written: " + why;
            close();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        error = "capture " + path + ": out of memory";
        close();
        return false;
    }
}

void Recorder::collect(std::vector<Line>& lines) noexcept {
    close();
    lines_ = &lines;
}

void Recorder::close() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    lines_ = nullptr;
}

std::string Recorder::takeError() {
    std::string e;
    e.swap(error_);
    return e;
}

void Recorder::fail(const std::string& why) noexcept {
    close();
    try {
        error_ = "capture " + path_ + ": " + why + "; nothing more is recorded";
    } catch (...) {
        error_.clear();
    }
}

std::int64_t Recorder::now() const noexcept {
    if (clock_ != nullptr) {
        return clock_(clockContext_);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void Recorder::begin(Direction direction, Call call, std::int64_t micros) {
    line_.micros = micros;
    line_.direction = direction;
    line_.call = call;
    line_.depth = depth_;
}

void Recorder::write() noexcept {
    if (lines_ != nullptr) {
        try {
            lines_->push_back(callOf(line_));
        } catch (const std::exception&) {
            fail("out of memory");
        }
        return;
    }
    if (file_ == nullptr) {
        return;
    }
    try {
        text_.clear();
        appendLine(text_, line_);
    } catch (const std::exception&) {
        fail("out of memory");
        return;
    }
    try {
        std::string why;
        if (!writeOut(file_, text_, why)) {
            fail("cannot be written: " + why);
        }
    } catch (const std::exception&) {
        fail("cannot be written");
    }
}

std::int64_t Recorder::remember(std::vector<Given>& table, const char* reply, std::size_t limit) {
    const auto address = reinterpret_cast<Address>(reply);
    const std::int64_t id = ++lastId_;
    for (auto& given : table) {
        // An address the other side reused: the older reply is gone.
        if (given.address == address) {
            given.id = id;
            return id;
        }
    }
    if (table.size() >= limit) {
        table.erase(table.begin());
    }
    table.push_back({address, id});
    return id;
}

bool Recorder::forget(std::vector<Given>& table, const void* pointer, std::int64_t& id) {
    const auto address = reinterpret_cast<Address>(pointer);
    for (auto it = table.end(); it != table.begin();) {
        --it;
        if (it->address == address) {
            id = it->id;
            table.erase(it);
            return true;
        }
    }
    return false;
}

void Recorder::beginLoad(const char* panelDirectory, bool hostGiven) noexcept {
    start_ = std::chrono::steady_clock::now();
    if (!recording()) {
        ++depth_;
        return;
    }
    try {
        begin(Direction::HostToScript, Call::Load, now());
        line_.text.set(panelDirectory);
        line_.hostGiven = hostGiven;
    } catch (const std::exception&) {
        fail("out of memory");
    }
    write();
    ++depth_;
}

void Recorder::endLoad(bool object) noexcept {
    endHostCall();
    if (!recording()) {
        return;
    }
    begin(Direction::HostToScript, Call::Return, now());
    line_.result = object ? Result::Object : Result::Null;
    write();
}

void Recorder::decode(void* data, int type) {
    line_.nullData = data == nullptr;
    switch (type) {
    case zarn_type::revertive:
        line_.call = Call::Revertive;
        if (data != nullptr) {
            const auto* record = static_cast<const revertive_record*>(data);
            line_.device = record->device;
            line_.slot = record->index;
            line_.text.set(revertiveText(record));
        }
        break;
    case zarn_type::button:
        line_.call = Call::Press;
        if (data != nullptr) {
            const auto* record = static_cast<const button_record*>(data);
            line_.panel.set(record->panel);
            line_.control.set(record->control);
            PressCommand& c = line_.command;
            const parsed_command* parsed = record->command;
            c.null = parsed == nullptr;
            if (parsed != nullptr) {
                c.head.set(parsed->head);
                c.subCount = parsed->subCount;
                if (c.subCount >= 0 && c.subCount <= PressCommand::maxSubs) {
                    for (std::size_t i = 0; i < static_cast<std::size_t>(c.subCount); ++i) {
                        c.sub[i].set(parsed->sub[i]);
                    }
                }
                c.hasValue = parsed->hasValue != 0;
                c.value.set(parsed->value);
            }
        }
        break;
    case zarn_type::parent:
        line_.call = Call::Parent;
        line_.text.set(static_cast<const char*>(data));
        break;
    case zarn_type::timer:
        line_.call = Call::Tick;
        line_.number = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data));
        break;
    case zarn_type::handBack:
        line_.call = Call::HandBack;
        line_.ref = data == nullptr                          ? Ref::Null
                    : forget(scriptReplies_, data, line_.id) ? Ref::Id
                                                             : Ref::Stray;
        break;
    case zarn_type::type6:
        line_.call = Call::Type6;
        break;
    case zarn_type::type7:
        line_.call = Call::Type7;
        break;
    default:
        line_.call = Call::OtherType;
        line_.number = type;
        break;
    }
}

void Recorder::beginCall(void* data, int type) noexcept {
    if (recording()) {
        try {
            begin(Direction::HostToScript, Call::OtherType, now());
            decode(data, type);
        } catch (const std::exception&) {
            fail("out of memory");
        }
        write();
    } else if (type == zarn_type::handBack) {
        std::int64_t id = 0;
        forget(scriptReplies_, data, id);
    }
    ++depth_;
}

void Recorder::endCall(int type, const char* result) noexcept {
    endHostCall();
    if (!recording()) {
        return;
    }
    if (type != zarn_type::parent && result == nullptr) {
        return;
    }
    try {
        begin(Direction::HostToScript, Call::Return, now());
        if (result == nullptr) {
            line_.result = Result::Null;
        } else if (type == zarn_type::parent) {
            line_.result = Result::Text;
            line_.resultText.set(result);
            line_.id = remember(scriptReplies_, result, scriptReplyLimit);
        } else {
            line_.result = Result::Pointer;
        }
    } catch (const std::exception&) {
        fail("out of memory");
    }
    write();
}

void Recorder::abandonCall() noexcept {
    endHostCall();
}

void Recorder::endHostCall() {
    if (depth_ > 0) {
        --depth_;
    }
    if (depth_ == 0) {
        hostReplies_.clear();
    }
}

void Recorder::beginDestroy(bool hasFlags, unsigned flags) noexcept {
    if (recording()) {
        begin(Direction::HostToScript, Call::Destroy, now());
        line_.hasFlags = hasFlags;
        line_.number = flags;
        write();
    }
    ++depth_;
}

void Recorder::endDestroy() noexcept {
    endHostCall();
    close();
}

void Recorder::command(const char* text, const char* reply, std::int64_t start) noexcept {
    if (!recording()) {
        return;
    }
    try {
        begin(Direction::ScriptToHost, Call::Command, start);
        line_.text.set(text);
        if (reply == nullptr) {
            line_.result = Result::Null;
        } else {
            line_.result = Result::Text;
            line_.resultText.set(reply);
            line_.id = remember(hostReplies_, reply, hostReplyLimit);
        }
    } catch (const std::exception&) {
        fail("out of memory");
    }
    write();
}

void Recorder::handBack(const void* pointer) noexcept {
    if (!recording()) {
        return;
    }
    begin(Direction::ScriptToHost, Call::HandBack, now());
    line_.ref = pointer == nullptr                        ? Ref::Null
                : forget(hostReplies_, pointer, line_.id) ? Ref::Id
                                                          : Ref::Stray;
    write();
}

void Recorder::otherCall(int type, const void* data, const char* result,
                         std::int64_t start) noexcept {
    if (!recording()) {
        return;
    }
    begin(Direction::ScriptToHost, Call::OtherType, start);
    line_.number = type;
    line_.nullData = data == nullptr;
    line_.result = result == nullptr ? Result::Null : Result::Pointer;
    write();
}

} // namespace capture

// Writes the capture of one script object as its calls pass: decodes what each call carries (the
// host's records, the texts, the timer id), gives every reply text an id, tells which reply a
// hand-back returns, and writes each line to the file at once, so a crash of the process loses
// at most the call in progress.
//
// Used by whoever stands between a host and a script: the script tap, and the emulator's own
// call scope. It throws nothing and never stops the calls: when the file cannot be written it
// closes it, keeps the reason for takeError() and records nothing more.
//
// It keeps no pointer of either side: replies are remembered by address, as numbers, only to
// name the reply a hand-back returns. The host's replies are forgotten when the host's call that
// they were given in returns (every reply that comes back comes back within it); the script's
// parent replies when they are handed back, or, beyond the last few hundred, oldest first.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "capture_line.h"

namespace capture {

class Recorder {
public:
    // Microseconds since the load; a recorder without one uses a steady clock started at
    // beginLoad.
    using Clock = std::int64_t (*)(const void* context);

    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a capture in path, replacing a file there, with comment lines saying who writes
    // it. False, with error set, when the file cannot be made.
    bool open(const std::string& path, const std::vector<std::string>& comments,
              std::string& error) noexcept;
    // Records into lines instead of a file, for a comparison of what came with what was
    // captured.
    void collect(std::vector<Line>& lines) noexcept;
    void close() noexcept;
    bool recording() const { return file_ != nullptr || lines_ != nullptr; }
    // Recording stopped since the last takeError(), which tells why.
    bool failed() const { return !error_.empty(); }
    std::string takeError();
    const std::string& path() const { return path_; }

    void setClock(Clock clock, const void* context) {
        clock_ = clock;
        clockContext_ = context;
    }
    std::int64_t now() const noexcept;

    // Host to script: begin before the call is passed on, end once it has returned.
    void beginLoad(const char* panelDirectory, bool hostGiven) noexcept;
    void endLoad(bool object) noexcept;
    void beginCall(void* data, int type) noexcept;
    void endCall(int type, const char* result) noexcept;
    // The call ended by an exception: it returned nothing.
    void abandonCall() noexcept;
    // flags: those of Windows' deleting destructor, when the host gave them.
    void beginDestroy(bool hasFlags, unsigned flags) noexcept;
    void endDestroy() noexcept;

    // Script to host. A command once the host has answered it (start: now() when it came); a
    // hand-back before the host has it; any other call once it has returned.
    void command(const char* text, const char* reply, std::int64_t start) noexcept;
    void handBack(const void* pointer) noexcept;
    void otherCall(int type, const void* data, const char* result, std::int64_t start) noexcept;

private:
    using Address = std::uintptr_t;
    struct Given {
        Address address;
        std::int64_t id;
    };

    void begin(Direction direction, Call call, std::int64_t micros);
    void write() noexcept;
    void fail(const std::string& why) noexcept;
    void decode(void* data, int type);
    void endHostCall();
    std::int64_t remember(std::vector<Given>& table, const char* reply, std::size_t limit);
    static bool forget(std::vector<Given>& table, const void* pointer, std::int64_t& id);

    std::FILE* file_ = nullptr;
    std::vector<Line>* lines_ = nullptr;
    std::string path_;
    std::string error_;
    Clock clock_ = nullptr;
    const void* clockContext_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    int depth_ = 0;
    std::int64_t lastId_ = 0;
    std::vector<Given> hostReplies_;   // given in the host's call in progress
    std::vector<Given> scriptReplies_; // parent replies still out
    Line line_;
    std::string text_;
};

} // namespace capture

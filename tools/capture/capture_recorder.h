// Makes the record of each call of one script object as its calls pass: decodes what each call
// carries (the host's records, the texts, the timer id), numbers the calls, gives every reply
// text an id, tells which reply a hand-back returns, and hands each record at once to where
// the records go: a capture file, a list, the emulator's traffic log. A call that nothing keeps
// is numbered all the same, and its replies accounted for, but not decoded.
//
// Used by whoever stands between a host and a script: the script tap, and the emulated host. It
// throws nothing and never stops the calls: when the file cannot be written it closes it, keeps
// the reason for takeError() and writes nothing more to it.
//
// It keeps no pointer of either side: replies are remembered by address, as numbers, only to
// name the reply a hand-back returns. The host's replies are forgotten when the host's call that
// they were given in returns (every reply that comes back comes back within it); the script's
// parent replies when they are handed back, or, beyond the last few hundred, oldest first.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "call_record.h"
#include "capture_file.h"

namespace capture {

// Where records go besides the file. Called on the thread of the call, with a record that is
// valid during the call only.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Whether the sink keeps the record of a call of this kind, asked as each call passes.
    virtual bool keeps(Call /*kind*/) const { return true; }
    virtual void record(const CallRecord& record) = 0;
};

class Recorder {
public:
    // Microseconds since the load; a recorder without one uses a steady clock started at
    // beginLoad.
    using Clock = std::int64_t (*)(const void* context);

    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Writes the records to a capture file at path, replacing a file there, with comment lines
    // saying who writes it. False, with error set, when the file cannot be made.
    bool open(const std::string& path, const std::vector<std::string>& comments,
              std::string& error) noexcept;
    // Keeps a copy of every record in lines, for a comparison of what came with what was
    // captured.
    void collect(std::vector<CallRecord>& lines) noexcept;
    // Hands every record to sink too (null: none).
    void setSink(RecordSink* sink) noexcept { sink_ = sink; }
    // Stops writing the file and keeping the list.
    void close() noexcept;
    bool recording() const { return file_.isOpen() || lines_ != nullptr || sink_ != nullptr; }
    // Whether the record of a call of this kind goes anywhere: else the call is not decoded.
    bool keeps(Call kind) const {
        return file_.isOpen() || lines_ != nullptr || (sink_ != nullptr && sink_->keeps(kind));
    }
    // Writing the file stopped since the last takeError(), which tells why.
    bool failed() const { return !error_.empty(); }
    std::string takeError();
    const std::string& path() const { return file_.path(); }
    // The number of the latest record.
    std::uint64_t lastSeq() const { return seq_; }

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
        std::string what; // the command it answered, or the parent reply's text
    };
    // Replies given and not yet returned. Entries past the count keep their storage, so that
    // remembering a reply allocates nothing once the table has grown.
    struct Table {
        std::vector<Given> entries;
        std::size_t count = 0;
    };

    // The record of the next call, of kind T: one kept per kind, whose texts reuse their storage.
    template <class T> T& begin(Direction direction, std::int64_t micros);
    CallRecord& beginKind(std::size_t kind, Direction direction, std::int64_t micros);
    void emit() noexcept;
    void endHostCall();
    std::int64_t remember(Table& table, const char* reply, const char* what, std::size_t limit);
    // Takes the reply at pointer off the table; handBack (when given) names it. False for a
    // pointer that is no reply on it.
    static bool forget(Table& table, const void* pointer, HandBack* handBack);

    CaptureFile file_;
    std::vector<CallRecord>* lines_ = nullptr;
    RecordSink* sink_ = nullptr;
    std::string error_;
    Clock clock_ = nullptr;
    const void* clockContext_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    int depth_ = 0;
    std::uint64_t seq_ = 0;
    std::int64_t lastId_ = 0;
    Table hostReplies_;               // given in the host's call in progress
    Table scriptReplies_;             // parent replies still out
    std::vector<CallRecord> records_; // one per kind of call
    CallRecord* current_ = nullptr;
};

} // namespace capture

/*
 * Builds each record in place in records_, which has one reusable slot per kind of payload, then
 * emit() passes it to the file, the list and the sink. A host call is recorded at the current
 * depth_, which is raised while the script runs and lowered again before any Return is recorded,
 * so call and Return carry the same depth. Even when a call's kind is not kept, seq_ advances and
 * the reply tables are updated, so numbers and ids do not depend on who is listening. Begin and
 * end calls must therefore pair up, with abandonCall() as the end of a call that threw.
 */
#include "capture_recorder.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "host_link/zarn_client_callback.h"

namespace capture {
namespace {

// Replies of the host given in one call of it stay few: all but PS, PI and PR replies come back
// at once. A script that keeps hundreds of parent replies out is already broken.
constexpr std::size_t hostReplyLimit = 4096;
constexpr std::size_t scriptReplyLimit = 256;

// Record i holds alternative i of Payload, so the index of a kind picks a slot that already has
// the right type; begin() and beginCall() both rely on that match.
template <std::size_t... I> std::vector<CallRecord> oneOfEachKind(std::index_sequence<I...>) {
    std::vector<CallRecord> records(sizeof...(I));
    ((records[I].payload.emplace<I>()), ...);
    return records;
}

} // namespace

Recorder::Recorder()
    : records_(oneOfEachKind(std::make_index_sequence<std::variant_size_v<Payload>>())) {
    hostReplies_.entries.reserve(64);
    scriptReplies_.entries.reserve(16);
}

Recorder::~Recorder() {
    close();
}

bool Recorder::open(const std::string& path, const std::vector<std::string>& comments,
                    std::string& error) noexcept {
    return file_.open(path, comments, error);
}

// The list is borrowed: it must stay alive until close() drops the pointer.
void Recorder::collect(std::vector<CallRecord>& lines) noexcept {
    lines_ = &lines;
}

// The sink stays attached, so recording() can still be true afterwards.
void Recorder::close() noexcept {
    file_.close();
    lines_ = nullptr;
}

std::string Recorder::takeError() {
    std::string e;
    // The swap leaves error_ empty for certain, which turns failed() off until another write
    // fails.
    e.swap(error_);
    return e;
}

std::int64_t Recorder::now() const noexcept {
    if (clock_ != nullptr) {
        return clock_(clockContext_);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

// The slot still holds the values of the last call of its kind, so whoever fills it must set every
// field of the payload or an old value goes out with the new record.
CallRecord& Recorder::beginKind(std::size_t kind, Direction direction, std::int64_t micros) {
    CallRecord& record = records_[kind];
    record.seq = ++seq_;
    record.micros = micros;
    record.direction = direction;
    record.depth = depth_;
    current_ = &record;
    return record;
}

template <class T> T& Recorder::begin(Direction direction, std::int64_t micros) {
    // The temporary payload serves only to learn the index of T among the alternatives.
    const std::size_t kind = Payload(std::in_place_type<T>).index();
    return std::get<T>(beginKind(kind, direction, micros).payload);
}

void Recorder::emit() noexcept {
    if (current_ == nullptr) {
        return;
    }
    const CallRecord& record = *current_;
    current_ = nullptr;
    if (file_.isOpen() && !file_.write(record)) {
        try {
            error_ =
                "capture " + file_.path() + ": " + file_.error() + "; nothing more is recorded";
        } catch (...) {
            error_.clear();
        }
    }
    try {
        // The list needs its own copy, because the next call of this kind overwrites the slot.
        if (lines_ != nullptr) {
            lines_->push_back(record);
        }
        if (sink_ != nullptr) {
            sink_->record(record);
        }
    } catch (const std::exception&) {
        lines_ = nullptr;
    }
}

// Gives the reply a new id, even at an address already in the table, so an address appears there
// at most once and forget() can stop at its first match.
std::int64_t Recorder::remember(Table& table, const char* reply, const char* what,
                                std::size_t limit) {
    const auto address = reinterpret_cast<Address>(reply);
    const std::int64_t id = ++lastId_;
    for (std::size_t i = 0; i < table.count; ++i) {
        Given& given = table.entries[i];
        // An address the other side reused: the older reply is gone.
        if (given.address == address) {
            given.id = id;
            given.what.assign(what);
            return id;
        }
    }
    // With a limit of 256 and 256 entries, the oldest moves to index 255 and the count drops to
    // 255; the new reply then overwrites index 255, reusing its string's storage.
    if (table.count >= limit) {
        // The oldest goes; the table stays in the order the replies were given.
        std::rotate(table.entries.begin(), table.entries.begin() + 1,
                    table.entries.begin() + static_cast<std::ptrdiff_t>(table.count));
        --table.count;
    }
    if (table.count == table.entries.size()) {
        table.entries.emplace_back();
    }
    Given& given = table.entries[table.count++];
    given.address = address;
    given.id = id;
    given.what.assign(what);
    return id;
}

// Searches from the newest entry back. When nothing matches, handBack is left untouched, so the
// caller's preset values stand.
bool Recorder::forget(Table& table, const void* pointer, HandBack* handBack) {
    const auto address = reinterpret_cast<Address>(pointer);
    for (std::size_t i = table.count; i > 0; --i) {
        Given& given = table.entries[i - 1];
        if (given.address == address) {
            if (handBack != nullptr) {
                handBack->ref = Ref::Id;
                handBack->id = given.id;
                handBack->what.assign(given.what);
            }
            // The entries after it move up one, keeping their order; its storage goes last.
            std::rotate(table.entries.begin() + static_cast<std::ptrdiff_t>(i - 1),
                        table.entries.begin() + static_cast<std::ptrdiff_t>(i),
                        table.entries.begin() + static_cast<std::ptrdiff_t>(table.count));
            --table.count;
            return true;
        }
    }
    return false;
}

void Recorder::beginLoad(const char* panelDirectory, bool hostGiven) noexcept {
    // The start is reset before now() is asked, so on the built-in clock the load is stamped at
    // about zero.
    start_ = std::chrono::steady_clock::now();
    if (!keeps(Call::Load)) {
        ++seq_;
    } else {
        try {
            Load& load = begin<Load>(Direction::HostToScript, now());
            load.directory.set(panelDirectory);
            load.hostGiven = hostGiven;
            emit();
        } catch (const std::exception&) {
        }
    }
    // Raised outside the try, since endLoad() lowers it whether or not the record could be made.
    ++depth_;
}

void Recorder::endLoad(bool object) noexcept {
    endHostCall();
    if (!keeps(Call::Return)) {
        ++seq_;
        return;
    }
    Return& r = begin<Return>(Direction::HostToScript, now());
    // The Return slot is shared with endCall(), so the id and text of an earlier parent reply have
    // to be cleared here.
    r.result = object ? Result::Object : Result::Null;
    r.id = 0;
    r.text.set("");
    emit();
}

void Recorder::beginCall(void* data, int type) noexcept {
    const Call kind = hostCallKind(type);
    try {
        if (!keeps(kind)) {
            ++seq_;
            // The script's reply comes back all the same.
            if (kind == Call::HandBack && data != nullptr) {
                forget(scriptReplies_, data, nullptr);
            }
        } else {
            CallRecord& record =
                beginKind(static_cast<std::size_t>(kind), Direction::HostToScript, 0);
            decodeHostCall(type, data, record.payload);
            if (auto* h = record.as<HandBack>(); h != nullptr && data != nullptr) {
                forget(scriptReplies_, data, h);
            }
            // Stamped after decoding, which is why beginKind() was given 0 as a placeholder.
            record.micros = now();
            emit();
        }
    } catch (const std::exception&) {
        current_ = nullptr;
    }
    ++depth_;
}

void Recorder::endCall(int type, const char* result) noexcept {
    endHostCall();
    // A null result is recorded only for a parent call; for other types it takes neither a record
    // nor a number.
    if (type != zarn_type::parent && result == nullptr) {
        return;
    }
    try {
        std::int64_t id = 0;
        // Remembered before keeps() is asked, so a later hand-back can name this reply even when
        // returns are not kept.
        if (type == zarn_type::parent && result != nullptr) {
            id = remember(scriptReplies_, result, result, scriptReplyLimit);
        }
        if (!keeps(Call::Return)) {
            ++seq_;
            return;
        }
        Return& r = begin<Return>(Direction::HostToScript, now());
        r.id = id;
        r.text.set("");
        if (result == nullptr) {
            r.result = Result::Null;
        } else if (type == zarn_type::parent) {
            r.result = Result::Text;
            r.text.set(result);
        } else {
            // Only the presence of the pointer is noted; what it points to is not read.
            r.result = Result::Pointer;
        }
        emit();
    } catch (const std::exception&) {
        current_ = nullptr;
    }
}

void Recorder::abandonCall() noexcept {
    endHostCall();
}

void Recorder::endHostCall() {
    if (depth_ > 0) {
        --depth_;
    }
    // Only the outermost return empties the table: going from depth 2 to 1 keeps the replies of
    // the outer call, which the script may still hand back. Resetting the count alone keeps the
    // storage.
    if (depth_ == 0) {
        hostReplies_.count = 0;
    }
}

void Recorder::beginDestroy(bool hasFlags, unsigned flags) noexcept {
    if (!keeps(Call::Destroy)) {
        ++seq_;
    } else {
        Destroy& d = begin<Destroy>(Direction::HostToScript, now());
        d.hasFlags = hasFlags;
        d.flags = flags;
        emit();
    }
    ++depth_;
}

// The file closes only now, so that calls the script makes while being destroyed are still
// written.
void Recorder::endDestroy() noexcept {
    endHostCall();
    file_.close();
}

// Numbered once answered but stamped with its start. If a command comes at 100 and the host calls
// the script at 150 before answering, the call at 150 has the lower number and the command follows
// with time 100.
void Recorder::command(const char* text, const char* reply, std::int64_t start) noexcept {
    try {
        const std::int64_t id =
            reply != nullptr
                ? remember(hostReplies_, reply, text != nullptr ? text : "", hostReplyLimit)
                : 0;
        if (!keeps(Call::Command)) {
            ++seq_;
            return;
        }
        Command& c = begin<Command>(Direction::ScriptToHost, start);
        c.text.set(text);
        c.id = id;
        c.result = reply != nullptr ? Result::Text : Result::Null;
        if (reply != nullptr) {
            c.reply.set(reply);
        } else {
            c.reply.null = false;
            c.reply.bytes.clear();
        }
        emit();
    } catch (const std::exception&) {
        current_ = nullptr;
    }
}

void Recorder::handBack(const void* pointer) noexcept {
    try {
        if (!keeps(Call::HandBack)) {
            ++seq_;
            if (pointer != nullptr) {
                forget(hostReplies_, pointer, nullptr);
            }
            return;
        }
        HandBack& h = begin<HandBack>(Direction::ScriptToHost, now());
        // Stray is the preset for a non-null pointer; forget() changes it to Id only if the
        // address is in hostReplies_. A reply from a host call that has already ended thus stays
        // Stray.
        h.ref = pointer == nullptr ? Ref::Null : Ref::Stray;
        h.id = 0;
        h.what.clear();
        if (pointer != nullptr) {
            forget(hostReplies_, pointer, &h);
        }
        emit();
    } catch (const std::exception&) {
        current_ = nullptr;
    }
}

// No reply is remembered here, so the result gets no id, and data is only tested for null.
void Recorder::otherCall(int type, const void* data, const char* result,
                         std::int64_t start) noexcept {
    if (!keeps(Call::OtherType)) {
        ++seq_;
        return;
    }
    OtherType& o = begin<OtherType>(Direction::ScriptToHost, start);
    o.type = type;
    o.null = data == nullptr;
    o.result = result == nullptr ? Result::Null : Result::Pointer;
    emit();
}

} // namespace capture

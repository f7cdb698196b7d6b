/*
 * Wraps one call into the script in a scope that the host side sees begin and end. The constructor
 * announces the call, one of create, callback or destroy makes it through guarded, and the
 * destructor reports the stored result. Breaches found on the way are reported before the
 * destructor runs, so they fall within the running call. The side is held by reference and must
 * outlive the scope.
 */
#include "script_call.h"

#include <cstddef>
#include <cstring>

#include "host_link/host_records.h"
#include "host_link/zarn_client_callback.h"
#include "running_side.h"

namespace panelhost {

ScriptCall::ScriptCall(CallSide& side, ScriptCallInfo info, Timing timing)
    : side_(side), info_(info), timing_(timing) {
    side_.beginScriptCall(info_);
}

ScriptCall::~ScriptCall() {
    // result_ is still null here if the script threw or the object was destroyed.
    side_.endScriptCall(info_, result_);
}

// Turns an exception into a breach and carries on, so callers see only the null they started with.
// The duration is taken after the catch, so a call that threw is timed too. what is a callable so
// that the name is built only when something was thrown.
template <class What, class F> void ScriptCall::guarded(What what, F&& f) {
    const bool timed = timing_ == Timing::Timed;
    const auto start =
        timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    // Nothing the script throws may unwind into the host's frames.
    try {
        f();
    } catch (...) {
        side_.breach(Rule::Exceptions, what() + " let an exception out");
    }
    if (timed) {
        duration_ = std::chrono::steady_clock::now() - start;
    }
}

namespace {

auto named(const char* what) {
    return [what] { return std::string(what); };
}

// The bytes of the host's record that the script neither reads nor writes, as they stood before
// the call: a revertive record's offsets 4 and 12, a button record's 0 to 7 and the filler of
// its split command.
class ReservedBytes {
public:
    ReservedBytes(int type, void* data) {
        if (data == nullptr) {
            return;
        }
        auto* bytes = static_cast<unsigned char*>(data);
        if (type == zarn_type::revertive) {
            add(bytes + offsetof(revertive_record, reserved0), 4,
                "bytes 4 to 7 of the revertive record");
            add(bytes + offsetof(revertive_record, reserved1), 4,
                "bytes 12 to 15 of the revertive record");
        } else if (type == zarn_type::button) {
            auto* record = static_cast<button_record*>(data);
            add(record->reserved, sizeof record->reserved, "bytes 0 to 7 of the button record");
            if (record->command != nullptr) {
                // The cast only fits the pointer to Field; this class never writes through it.
                auto* command = const_cast<parsed_command*>(record->command);
                add(command->filler, sizeof command->filler,
                    "the filler of the press's split command");
            }
        }
    }

    // The fields whose bytes changed, each with what it held before and holds now.
    std::string changed() const {
        std::string out;
        for (std::size_t i = 0; i < count_; ++i) {
            const Field& f = fields_[i];
            // Compares through the addresses saved before the call, so the record and its split
            // command must still exist, and a script that replaces the command pointer does not
            // divert the check.
            if (std::memcmp(f.at, f.before, f.size) != 0) {
                out += (out.empty() ? "" : "; ") + std::string(f.what) + " (" +
                       hex(f.before, f.size) + " before, " + hex(f.at, f.size) + " after)";
            }
        }
        return out;
    }

private:
    struct Field {
        unsigned char* at;
        unsigned char before[8];
        std::size_t size;
        const char* what;
    };

    // Nothing here checks bounds: a field may have at most 8 bytes and a record at most two
    // fields, the sizes of before and fields_.
    void add(unsigned char* at, std::size_t size, const char* what) {
        Field& f = fields_[count_++];
        f.at = at;
        f.size = size;
        f.what = what;
        std::memcpy(f.before, at, size);
    }

    static std::string hex(const unsigned char* bytes, std::size_t size) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < size; ++i) {
            // High half first, so the byte 0x3f reads "3f".
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
        return out;
    }

    Field fields_[2];
    std::size_t count_ = 0;
};

} // namespace

zarn_client_callback* ScriptCall::create(ScriptLibrary::EntryPoint entry,
                                         zarn_client_callback* host) {
    zarn_client_callback* script = nullptr;
    guarded(named("load_zarn_client_script"), [&] {
        // Ends with the lambda, even by unwinding, so the thread's earlier side is back before
        // guarded reports a breach.
        RunningSide side(Side::Script);
        script = entry(host, info_.panelDirectory);
    });
    result_ = script;
    return script;
}

char* ScriptCall::callback(zarn_client_callback& script) {
    char* result = nullptr;
    const int type = info_.type;
    // Has to be taken before the script runs, since it is the only copy to compare with.
    const ReservedBytes reserved(type, info_.data);
    guarded([type] { return "the script's callback (type " + std::to_string(type) + ")"; },
            [&] {
                RunningSide side(Side::Script);
                result = script.callback(info_.data, info_.type);
            });
    result_ = result;
    if (const std::string changed = reserved.changed(); !changed.empty()) {
        side_.breach(Rule::ReservedFields,
                     "the script wrote the host's reserved bytes: " + changed);
    }
    // Judged even after an exception, with result still null.
    if (auto breach = judgeResult(info_.type, info_.data, result)) {
        side_.breach(breach->rule, breach->message);
    }
    // Only a reply of the parent type is passed on for the caller to hand back; another type's
    // result has been recorded and judged but is not returned.
    return info_.type == zarn_type::parent ? result : nullptr;
}

void ScriptCall::destroy(zarn_client_callback* script) {
    guarded(named("the script object's destructor"), [&] {
        RunningSide side(Side::Script);
        zarn_destroy(script);
    });
}

} // namespace panelhost

// The one way into the script: every call (the export, an event, the destruction) is made inside
// a ScriptCall. The scope tells the host side that a call runs and when it ends (the side records
// it and keeps its in-call state), keeps any exception out of the caller, judges what the call
// returned and times it. A front end only chooses which calls to make: through ScriptDriver.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "call_record.h"
#include "rules.h"
#include "script_library.h"

class zarn_client_callback;

namespace panelhost {

// One call into the script, as it is about to be made: the export, a callback or the
// destruction.
struct ScriptCallInfo {
    // Call::Load for the export, Call::Destroy for the destruction, else the kind of callback
    // its type code makes.
    capture::Call kind = capture::Call::OtherType;
    int type = 0;         // the callback's type code (callbacks only)
    void* data = nullptr; // the callback's data (callbacks only)
    // The export's arguments.
    const char* panelDirectory = nullptr;
    bool hostGiven = true;

    static ScriptCallInfo load(const char* panelDirectory, bool hostGiven = true) {
        ScriptCallInfo info;
        info.kind = capture::Call::Load;
        info.panelDirectory = panelDirectory;
        info.hostGiven = hostGiven;
        return info;
    }
    static ScriptCallInfo callback(int type, void* data) {
        ScriptCallInfo info;
        info.kind = capture::hostCallKind(type);
        info.type = type;
        info.data = data;
        return info;
    }
    static ScriptCallInfo destruction() {
        ScriptCallInfo info;
        info.kind = capture::Call::Destroy;
        return info;
    }
    bool isCallback() const {
        return kind != capture::Call::Load && kind != capture::Call::Destroy;
    }

private:
    ScriptCallInfo() = default; // made by the three above, so that the kind fits
};

// The host side of calls into the script: the in-call state lives there.
class CallSide {
public:
    virtual ~CallSide() = default;
    // A call into the script begins (the side records it and is in the call) or has returned
    // with result (the side records what it returned, accounts for the replies it got and
    // judges its end). result: the export's object, the callback's return, null otherwise.
    virtual void beginScriptCall(const ScriptCallInfo& call) = 0;
    virtual void endScriptCall(const ScriptCallInfo& call, const void* result) = 0;
    // A breach found by the scope, in the running call.
    virtual void breach(Rule rule, const std::string& message) = 0;
};

// A side that records and keeps nothing: for an object made with a null host, whose calls have
// no host to tell. Breaches go to the function given.
class BlindSide : public CallSide {
public:
    using Report = void (*)(void* context, Rule rule, const std::string& message);
    BlindSide(Report report, void* context) : report_(report), context_(context) {}
    void beginScriptCall(const ScriptCallInfo&) override {}
    void endScriptCall(const ScriptCallInfo&, const void*) override {}
    void breach(Rule rule, const std::string& message) override {
        report_(context_, rule, message);
    }

private:
    Report report_;
    void* context_;
};

class ScriptCall {
public:
    // Whether the call is timed: reading the clock around every call costs what a watcher of
    // the time (the validator) needs and nobody else does.
    enum class Timing { Timed, Untimed };

    ScriptCall(CallSide& side, ScriptCallInfo info, Timing timing = Timing::Timed);
    ~ScriptCall();
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    // The export, with host and the panel directory of the info; null when it threw.
    zarn_client_callback* create(ScriptLibrary::EntryPoint entry, zarn_client_callback* host);
    // The script's callback with the call's type and data. Returns the reply of a type-3 call
    // (the caller hands it back); null for every other type, and when the script threw.
    char* callback(zarn_client_callback& script);
    // Destroys and frees the object.
    void destroy(zarn_client_callback* script);

    // What the call returned, for a caller that made the call itself (through a vtable slot).
    void setResult(const void* result) { result_ = result; }

    // How long the script ran; 0 when untimed.
    std::chrono::nanoseconds duration() const { return duration_; }

private:
    // Runs f; what() names the call when it throws.
    template <class What, class F> void guarded(What what, F&& f);

    CallSide& side_;
    ScriptCallInfo info_;
    Timing timing_;
    const void* result_ = nullptr;
    std::chrono::nanoseconds duration_{0};
};

} // namespace panelhost

// The one way into the script: every call (the export, an event, the destruction) is made inside
// a ScriptCall. The scope tells the host side that a call runs and when it ends, keeps any
// exception out of the caller, judges what the call returned and times it. A front end (the
// session, the validator, a replay) only chooses which calls to make.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "rules.h"
#include "script_library.h"

class zarn_client_callback;

namespace capture {
class Recorder;
}

namespace panelhost {

enum class CallKind { Export, Event, Destruction };

struct ScriptCallInfo {
    CallKind kind = CallKind::Event;
    int type = 0;            // the callback's type code (Event only)
    void* data = nullptr;    // the callback's data (Event only)
    std::string description; // the traffic entry's text
    std::string cause;       // how problems found during the call name it
};

// The host side of calls into the script: the in-call state lives there.
class CallSide {
public:
    virtual ~CallSide() = default;
    // A call into the script begins (its traffic entry, the in-call state) or has returned (the
    // replies it got are accounted for, its end is judged).
    virtual void beginScriptCall(const ScriptCallInfo& call) = 0;
    virtual void endScriptCall() = 0;
    // A breach found by the scope, in the running call.
    virtual void breach(Rule rule, const std::string& message) = 0;
    // What records the calls on this side's channel (a capture), or null. The scope records
    // the calls into the script, the side those the script makes.
    virtual capture::Recorder* recorder() { return nullptr; }
};

class ScriptCall {
public:
    static ScriptCallInfo construction(const std::string& panelDirectory);
    static ScriptCallInfo event(int type, void* data, std::string description);
    static ScriptCallInfo destruction();

    ScriptCall(CallSide& side, ScriptCallInfo info);
    ~ScriptCall();
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    // The export, with host and the panel directory; null when it threw.
    zarn_client_callback* create(ScriptLibrary::EntryPoint entry, zarn_client_callback* host,
                                 const char* panelDirectory);
    // The script's callback with the call's type and data. Returns the reply of a type-3 call
    // (the caller hands it back); null for every other type, and when the script threw.
    char* callback(zarn_client_callback& script);
    // Destroys and frees the object.
    void destroy(zarn_client_callback* script);

    // How long the script ran.
    std::chrono::nanoseconds duration() const { return duration_; }

private:
    template <class F> void guarded(const char* what, F&& f);

    CallSide& side_;
    ScriptCallInfo info_;
    std::chrono::nanoseconds duration_{0};
};

} // namespace panelhost

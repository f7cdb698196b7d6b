// One script object driven from the host's side: the library's export, the object, and every
// call into it, each made through a ScriptCall on the driver's call side with the records the
// host builds for it. The session, the validator, diff and replay drive their objects through
// it and keep only what differs between them (timing, kept replies, what caused a call).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "script_call.h"
#include "script_library.h"

class zarn_client_callback;

namespace panelhost {

class RevertiveRecord;

// Told of every call the driver makes, before it is made and after it returned, with how long
// the script ran: the driver times its calls while it has a watcher.
class CallWatcher {
public:
    virtual ~CallWatcher() = default;
    virtual void beforeCall(const ScriptCallInfo& /*call*/) {}
    virtual void afterCall(const ScriptCallInfo& /*call*/, std::chrono::nanoseconds /*took*/) {}
};

class ScriptDriver {
public:
    ScriptDriver(const ScriptLibrary& library, CallSide& side);
    // Destroys the object if it is still alive.
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    void setWatcher(CallWatcher* watcher) { watcher_ = watcher; }

    // Calls the export with the host object and the panel directory (either may be null).
    // False when it gave no object.
    bool create(zarn_client_callback* host, const char* panelDirectory);
    bool alive() const { return object_ != nullptr; }
    zarn_client_callback* object() const { return object_; }
    // Destroys the object; nothing when there is none.
    void destroy();
    // Forgets an object that destroyed itself, so that nothing calls it again.
    void abandon() { object_ = nullptr; }

    // The host's events, one call of the callback each, with records of the host's own. A press
    // carries the command text the control reports, split as the host splits it.
    void press(const std::string& panel, const std::string& control, const std::string& command);
    void revertive(int device, int slot, const std::string& text);
    void revertive(RevertiveRecord& record);
    void tick(int id);
    // A parent command (null allowed): the script's reply, which the caller hands back.
    char* parent(const char* text);
    // A parent command (null allowed) whose reply, when there is one, is handed back at once:
    // its copy.
    std::optional<std::string> parentHandedBack(const char* text);
    void handBack(char* reply);
    // Any call: the callback with this type and data. Returns a type-3 reply.
    char* call(int type, void* data);

private:
    template <class F> void run(const ScriptCallInfo& info, F&& f);

    const ScriptLibrary& library_;
    CallSide& side_;
    CallWatcher* watcher_ = nullptr;
    zarn_client_callback* object_ = nullptr;
};

} // namespace panelhost

// One script object under test and the host it talks to, driven one event at a time. Every
// call into the script is an event of the check: numbered, marked for the crash report, made
// through a ScriptCall (which judges it and tells the host), and timed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checks/check.h"
#include "facility.h"
#include "host/validating_host.h"
#include "host_link/zarn_client_callback.h"
#include "script_call.h"
#include "script_driver.h"
#include "script_library.h"
#include "storm_target.h"

namespace panelhost::validate {

// The library of the run, opened once per process and file and never closed. Null after an
// export violation when it cannot be opened.
const ScriptLibrary* scriptLibrary(CheckContext& context);
// The same library, for a check that reports nothing when it is missing; error says why.
const ScriptLibrary* openedLibrary(const std::string& file, std::string& error);

// The facility every check's host serves: the emulator's built-in one.
const Facility& checkFacility();

class ScriptRun final : public storm::StormTarget, private CallWatcher {
public:
    // withHost false: the export is called with a null host.
    ScriptRun(CheckContext& context, const ScriptLibrary& library, bool withHost);
    // Destroys the object if it is still alive.
    ~ScriptRun() override;
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    // Calls the export: one event. False when it returned null.
    bool create();
    // Hands back every kept parent reply, then destroys the object: one event.
    void destroy();
    bool alive() const override { return driver_.alive(); }
    // Forgets an object that destroyed itself, so that nothing calls it again.
    void abandon() { driver_.abandon(); }

    CheckContext& context() { return context_; }
    ValidatingHost* host() { return host_.get(); }
    zarn_client_callback* object() { return driver_.object(); }

    // The host's events, one call of the script's callback each.
    void press(const std::string& panel, const std::string& control,
               const std::string& command = "") override;
    void revertive(int device, int slot, const std::string& text) override;
    // A parent command (null allowed). The reply is checked, then kept for a later hand-back
    // or handed back at once.
    void parent(const char* text) override;
    void tick(int id) override;
    // Any other call; returns a type-3 reply.
    char* raw(void* data, int type) override;

    // Keeps up to this many parent replies before handing one back (0: at once).
    void keepParentReplies(int count) { keepReplies_ = count; }
    // Hands back one kept reply, chosen at random, after checking it is unchanged.
    void handBackOneReply() override;
    void handBackAllReplies() override;
    std::size_t keptReplies() const override { return kept_.size(); }

    // StormTarget: the check's randomness, and the host's record of the script.
    storm::Rng& rng() override { return context_.rng(); }
    std::optional<QueuedRevertive> takeOwedRevertive() override;
    void withWorld(const std::function<void(const storm::ScriptWorld&)>& use) override;

private:
    struct KeptReply {
        char* buffer;
        std::string copy;
        std::int64_t event;
        std::string command;
    };

    // CallWatcher: every call into the script is an event of the check.
    void beforeCall(const ScriptCallInfo& call) override;
    void afterCall(const ScriptCallInfo& call, std::chrono::nanoseconds took) override;
    void handBack(std::size_t index);

    CheckContext& context_;
    std::unique_ptr<ValidatingHost> host_;
    // The host side of an object created with a null host: there is no host to tell of its
    // calls, only the breaches the calls themselves show.
    BlindSide blind_;
    std::string panelDirectory_;
    ScriptDriver driver_;
    std::vector<KeptReply> kept_;
    int keepReplies_ = 0;
};

// A run of the library with a host or without one; null, after reporting it, when the library
// cannot be opened.
std::unique_ptr<ScriptRun> newRun(CheckContext& context, bool withHost);
// A created object with a host, or null after reporting why there is none.
std::unique_ptr<ScriptRun> startedRun(CheckContext& context, int nullReplyPercent = 0);

// Short printable form of a text for event descriptions: quoted, bytes outside ASCII escaped,
// long texts cut.
std::string shortText(const std::string& text, std::size_t limit = 60);

} // namespace panelhost::validate

// One script object under test and the host it talks to, driven one event at a time. Every
// call into the script is an event of the check: numbered, marked for the crash report, timed,
// and wrapped so that the host knows a call is running.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "facility.h"
#include "host_link/zarn_client_callback.h"
#include "validating_host.h"

namespace panelhost::validate {

using ExportFunction = zarn_client_callback* (*)(zarn_client_callback*, const char*);

// The script library, opened in the check's own process and never closed.
struct ScriptLibrary {
    ExportFunction create = nullptr;
};
// Opens the library and finds the export under its plain name; nothing and a message on failure.
std::optional<ScriptLibrary> openScriptLibrary(const std::string& path, std::string& error);
// The library of the run, opened once per process; a check that cannot open it reports an
// export violation and gets nothing.
const ScriptLibrary* scriptLibrary(CheckContext& context);

class Session {
public:
    // withHost false: the export is called with a null host.
    Session(CheckContext& context, const ScriptLibrary& library, const Facility& facility,
            bool withHost);
    // Destroys the object if it is still alive.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Calls the export: one event. False when it returned null.
    bool create();
    // Hands back every kept parent reply, then destroys the object: one event.
    void destroy();
    bool alive() const { return object_ != nullptr; }

    CheckContext& context() { return context_; }
    ValidatingHost* host() { return host_.get(); }
    zarn_client_callback* object() { return object_; }

    // The host's events, one call of the script's callback each.
    void press(const std::string& panel, const std::string& control,
               const std::string& command = "");
    void revertive(int device, int index, const std::string& text);
    // A parent command (null allowed). The reply is checked and kept for a later hand-back
    // when the session keeps replies, else handed back at once.
    void parent(const char* text);
    void tick(int id);
    // Any other call: the result must be null (for types other than 3).
    char* raw(void* data, int type, const std::string& what);

    // Keeps up to this many parent replies before handing one back (0: at once).
    void keepParentReplies(int count) { keepReplies_ = count; }
    // Hands back one kept reply, chosen at random, after checking it is unchanged.
    void handBackOneReply();
    void handBackAllReplies();
    std::size_t keptReplies() const { return kept_.size(); }

    // Number of events delivered to this object (construction and destruction included).
    std::uint64_t events() const { return events_; }

private:
    struct KeptReply {
        char* buffer;
        std::string copy;
        std::int64_t event;
        std::string command;
    };

    char* call(void* data, int type, const std::string& what);
    void handBack(std::size_t index);

    CheckContext& context_;
    const ScriptLibrary& library_;
    std::unique_ptr<ValidatingHost> host_;
    zarn_client_callback* object_ = nullptr;
    std::vector<KeptReply> kept_;
    int keepReplies_ = 0;
    std::uint64_t events_ = 0;
};

// Short printable form of a text for event descriptions.
std::string shortText(const std::string& text, std::size_t limit = 60);

} // namespace panelhost::validate

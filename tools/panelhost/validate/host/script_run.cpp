/*
 * Drives one script object through its driver and keeps the books around each call. The driver
 * reports back through beforeCall() and afterCall(), which turn a call into a numbered, timed
 * event of the check. Parent replies wait in kept_ with a copy of their text until they are handed
 * back, and destroy() empties that store before the object goes. The free functions open the
 * library once per file and build runs on it.
 */
#include "host/script_run.h"

#include <cstring>
#include <map>

#include "call_words.h"
#include "shown_bytes.h"

namespace panelhost::validate {

// The limit counts characters of the escaped output and is tested before each byte, so a last
// escape may run past it. The size shown is that of the original text: 70 letters at limit 60 give
// 60 letters, then "...' (70 bytes)"; exactly 60 letters are shown whole.
std::string shortText(const std::string& text, std::size_t limit) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= limit) {
            return "'" + out + "...' (" + std::to_string(text.size()) + " bytes)";
        }
        if (capture::printableAscii(c)) {
            out += static_cast<char>(c);
        } else {
            capture::escapeByte(out, c);
        }
    }
    return "'" + out + "'";
}

const ScriptLibrary* openedLibrary(const std::string& file, std::string& error) {
    struct Opened {
        std::unique_ptr<ScriptLibrary> library;
        std::string why;
    };
    // Each file once: a process that runs checks of two libraries gets each its own.
    static std::map<std::string, Opened> opened;
    // A failed open is remembered too: a later call for the same file gets the same null and the
    // same reason without another try.
    auto [at, fresh] = opened.try_emplace(file);
    if (fresh) {
        at->second.library = ScriptLibrary::open(file, at->second.why);
    }
    error = at->second.why;
    return at->second.library.get();
}

const ScriptLibrary* scriptLibrary(CheckContext& context) {
    std::string error;
    const ScriptLibrary* library = openedLibrary(context.options().library, error);
    if (library == nullptr) {
        // A check of the export finds this; for any other it is why it cannot run.
        if (context.definition().enforced & ruleBit(Rule::Export)) {
            context.violation(Rule::Export, error);
        } else {
            context.setupFailed(error);
        }
    }
    return library;
}

const Facility& checkFacility() {
    static const Facility facility = defaultFacility();
    return facility;
}

namespace {

// The context pointer must be the CheckContext given to blind_ along with this function.
void reportBreach(void* context, Rule rule, const std::string& message) {
    static_cast<CheckContext*>(context)->violation(rule, message);
}

// Descriptions of events stay short in reports.
constexpr std::size_t describedText = 60;

} // namespace

// The host must be built before panelDirectory_ and driver_, whose initialisers read host_; the
// order of the members in the class decides this.
ScriptRun::ScriptRun(CheckContext& context, const ScriptLibrary& library, bool withHost)
    : context_(context),
      host_(withHost
                ? std::make_unique<ValidatingHost>(context, checkFacility(),
                                                   context.options().panelDir, context.rng().next())
                : nullptr),
      blind_(reportBreach, &context),
      panelDirectory_(host_ ? host_->panelDirectoryText()
                            : panelDirectoryText(context.options().panelDir)),
      driver_(library, host_ ? static_cast<CallSide&>(*host_) : blind_) {
    driver_.setWatcher(this);
}

// The object is destroyed here, while the host still exists, since the members go only after this
// body. The commands are counted last so that those sent during the destruction are included.
ScriptRun::~ScriptRun() {
    if (driver_.alive()) {
        destroy();
    }
    if (host_) {
        context_.countCommands(host_->commandCount());
    }
}

void ScriptRun::beforeCall(const ScriptCallInfo& call) {
    context_.beginEvent(callCause(call, describedText));
}

void ScriptRun::afterCall(const ScriptCallInfo&, std::chrono::nanoseconds took) {
    context_.timed(took);
    context_.afterCall();
}

bool ScriptRun::create() {
    // The path is a member, so the pointer given to the script stays valid as long as the run
    // does.
    return driver_.create(host_.get(), panelDirectory_.c_str());
}

// A second call does nothing. The replies go back first, while there is still an object to take
// them.
void ScriptRun::destroy() {
    if (!driver_.alive()) {
        return;
    }
    handBackAllReplies();
    driver_.destroy();
}

void ScriptRun::press(const std::string& panel, const std::string& control,
                      const std::string& command) {
    driver_.press(panel, control, command);
}

void ScriptRun::revertive(int device, int slot, const std::string& text) {
    driver_.revertive(device, slot, text);
}

void ScriptRun::parent(const char* text) {
    // A null command is described as null without quotes, which tells it from the text 'null'.
    const std::string command = text ? shortText(text) : std::string("null");
    char* reply = driver_.parent(text);
    if (reply == nullptr) {
        return;
    }
    // Copied at once, as the reference that handBack() compares the buffer with. The event number
    // is also taken now, before a hand-back starts an event of its own.
    std::string kept(reply);
    kept_.push_back({reply, std::move(kept), context_.event(), command});
    // With keepReplies_ at 0 the new reply goes straight back; with 3, a fourth reply makes one of
    // the four, perhaps the newest, go back.
    while (kept_.size() > static_cast<std::size_t>(keepReplies_)) {
        handBackOneReply();
    }
}

void ScriptRun::handBackOneReply() {
    if (kept_.empty()) {
        return;
    }
    handBack(static_cast<std::size_t>(context_.rng().below(static_cast<int>(kept_.size()))));
}

void ScriptRun::handBackAllReplies() {
    while (!kept_.empty()) {
        handBackOneReply();
    }
}

// The entry leaves kept_ before the driver is called, so no reply can be handed back twice.
void ScriptRun::handBack(std::size_t index) {
    KeptReply reply = std::move(kept_[index]);
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    // The extra byte compares the terminating NUL as well, so a reply "ok" that grew to "okay" is
    // found. This must come before the hand-back, after which the buffer is no longer ours to
    // read.
    if (std::memcmp(reply.buffer, reply.copy.c_str(), reply.copy.size() + 1) != 0) {
        context_.violation(Rule::ParentReplies, "the reply " + shortText(reply.copy) +
                                                    " to the parent command " + reply.command +
                                                    " of event " + std::to_string(reply.event) +
                                                    " changed to " + shortText(reply.buffer) +
                                                    " before it was handed back");
    }
    driver_.handBack(reply.buffer);
}

void ScriptRun::tick(int id) {
    driver_.tick(id);
}

// A reply returned here does not enter kept_, so handing it back is up to the caller.
char* ScriptRun::raw(void* data, int type) {
    return driver_.call(type, data);
}

std::optional<QueuedRevertive> ScriptRun::takeOwedRevertive() {
    return host_ ? host_->takeOwedRevertive() : std::nullopt;
}

// Without a host there is no record of the script, and use is not called at all.
void ScriptRun::withWorld(const std::function<void(const storm::ScriptWorld&)>& use) {
    if (host_) {
        host_->withWorld([&](const storm::ScriptWorld& world) {
            use(world);
            return 0;
        });
    }
}

std::unique_ptr<ScriptRun> newRun(CheckContext& context, bool withHost) {
    const ScriptLibrary* library = scriptLibrary(context);
    if (library == nullptr) {
        return nullptr;
    }
    // The run may hold a reference to the library because openedLibrary() keeps it open until the
    // process ends.
    return std::make_unique<ScriptRun>(context, *library, withHost);
}

std::unique_ptr<ScriptRun> startedRun(CheckContext& context, int nullReplyPercent) {
    auto run = newRun(context, true);
    if (!run) {
        return nullptr;
    }
    // Set before create(), so that it already holds for whatever the script asks of the host while
    // it is being created.
    run->host()->setNullReplyPercent(nullReplyPercent);
    if (!run->create()) {
        context.setupFailed("the export returned null");
        return nullptr;
    }
    return run;
}

} // namespace panelhost::validate

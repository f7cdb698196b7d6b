#include "host/script_run.h"

#include <cstring>
#include <map>

#include "channel_records.h"

namespace panelhost::validate {

std::string shortText(const std::string& text, std::size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= limit) {
            return "'" + out + "...' (" + std::to_string(text.size()) + " bytes)";
        }
        if (c < 32 || c >= 127) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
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

ScriptRun::ScriptRun(CheckContext& context, const ScriptLibrary& library, bool withHost)
    : context_(context), library_(library), blind_(context) {
    if (withHost) {
        host_ = std::make_unique<ValidatingHost>(context, checkFacility(),
                                                 context.options().panelDir, context.rng().next());
        panelDirectory_ = host_->panelDirectoryText();
    } else {
        panelDirectory_ = panelDirectoryText(context.options().panelDir);
    }
}

ScriptRun::~ScriptRun() {
    if (object_ != nullptr) {
        destroy();
    }
    if (host_) {
        context_.countCommands(host_->commandCount());
    }
}

CallSide& ScriptRun::side() {
    if (host_) {
        return *host_;
    }
    return blind_;
}

bool ScriptRun::create() {
    context_.beginEvent("construction");
    ScriptCall call(side(), ScriptCall::construction(panelDirectory_));
    object_ = call.create(library_.entryPoint(), host_.get(), panelDirectory_.c_str());
    context_.timed(call.duration());
    context_.afterCall();
    return object_ != nullptr;
}

void ScriptRun::destroy() {
    if (object_ == nullptr) {
        return;
    }
    handBackAllReplies();
    context_.beginEvent("destruction");
    ScriptCall call(side(), ScriptCall::destruction());
    call.destroy(object_);
    object_ = nullptr;
    context_.timed(call.duration());
    context_.afterCall();
}

char* ScriptRun::call(void* data, int type, const std::string& what) {
    context_.beginEvent(what);
    ScriptCall call(side(), ScriptCall::event(type, data, what));
    char* reply = call.callback(*object_);
    context_.timed(call.duration());
    context_.afterCall();
    return reply;
}

void ScriptRun::press(const std::string& panel, const std::string& control,
                      const std::string& command) {
    ButtonRecord record(panel, control, command);
    std::string what = "press " + shortText(panel) + " " + shortText(control);
    if (!command.empty()) {
        what += " " + shortText(command);
    }
    call(record.get(), zarn_type::button, what);
}

void ScriptRun::revertive(int device, int slot, const std::string& text) {
    RevertiveRecord record(device, slot, text);
    call(record.get(), zarn_type::revertive,
         "revertive " + std::to_string(device) + " " + std::to_string(slot) + " " +
             shortText(text));
}

void ScriptRun::parent(const char* text) {
    const std::string command = text ? shortText(text) : std::string("null");
    std::unique_ptr<TextRecord> copy;
    if (text != nullptr) {
        copy = std::make_unique<TextRecord>(text);
    }
    char* reply =
        call(copy ? copy->get() : nullptr, zarn_type::parent, "parent command " + command);
    if (reply == nullptr) {
        return;
    }
    std::string kept(reply);
    kept_.push_back({reply, std::move(kept), context_.event(), command});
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

void ScriptRun::handBack(std::size_t index) {
    KeptReply reply = std::move(kept_[index]);
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    if (std::memcmp(reply.buffer, reply.copy.c_str(), reply.copy.size() + 1) != 0) {
        context_.violation(Rule::ParentReplies, "the reply " + shortText(reply.copy) +
                                                    " to the parent command " + reply.command +
                                                    " of event " + std::to_string(reply.event) +
                                                    " changed to " + shortText(reply.buffer) +
                                                    " before it was handed back");
    }
    call(reply.buffer, zarn_type::handBack,
         "hand back the reply of event " + std::to_string(reply.event));
}

void ScriptRun::tick(int id) {
    call(reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), zarn_type::timer,
         "timer tick " + std::to_string(id));
}

char* ScriptRun::raw(void* data, int type, const std::string& what) {
    return call(data, type, what);
}

std::optional<QueuedRevertive> ScriptRun::takeOwedRevertive() {
    return host_ ? host_->takeOwedRevertive() : std::nullopt;
}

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
    return std::make_unique<ScriptRun>(context, *library, withHost);
}

std::unique_ptr<ScriptRun> startedRun(CheckContext& context, int nullReplyPercent) {
    auto run = newRun(context, true);
    if (!run) {
        return nullptr;
    }
    run->host()->setNullReplyPercent(nullReplyPercent);
    if (!run->create()) {
        context.setupFailed("the export returned null");
        return nullptr;
    }
    return run;
}

} // namespace panelhost::validate

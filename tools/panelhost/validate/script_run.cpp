/*
 * Drives one script object through construction, events and destruction, and reports what breaks
 * the rules. The event methods build a record or a description and go through call(), which opens
 * the event, tells the host that the script is running, times the callback and judges the result.
 * Replies to parent commands wait in kept_ beside a copy of their text until handBack() compares
 * the two and returns the buffer with a type 5 call. create() has to succeed before the first
 * event, because call() uses object_ without testing it.
 */
#include "script_run.h"

#include <chrono>
#include <cstring>

#include "channel_records.h"

namespace panelhost::validate {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// The limit is tested against the printable form before each byte, and an escape goes in whole, so
// the result can run a little over. With limit 4, the five bytes a, b, newline, c, d give
// 'ab\x0a...' (5 bytes): the escape brings out to six characters and c is refused.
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

// tried is set before the open, so a failed open is not repeated: later callers get the stored
// error as a violation of their own. The path comes from the first caller's options; later ones
// are not looked at.
const ScriptLibrary* scriptLibrary(CheckContext& context) {
    static std::unique_ptr<ScriptLibrary> library;
    static std::string error;
    static bool tried = false;
    if (!tried) {
        tried = true;
        library = ScriptLibrary::open(context.options().library, error);
    }
    if (!library) {
        context.violation(Rule::Export, error);
        return nullptr;
    }
    return library.get();
}

const Facility& checkFacility() {
    static const Facility facility = defaultFacility();
    return facility;
}

// The seed for the host is drawn only when there is a host, so the check's random sequence stands
// one draw further along with a host than without.
ScriptRun::ScriptRun(CheckContext& context, const ScriptLibrary& library, bool withHost)
    : context_(context), library_(library) {
    if (withHost) {
        host_ = std::make_unique<ValidatingHost>(context, checkFacility(),
                                                 context.options().panelDir, context.rng().next());
        panelDirectory_ = host_->panelDirectoryText();
    } else {
        panelDirectory_ = panelDirectoryText(context.options().panelDir);
    }
}

// The object goes first because its destruction can still send commands, and those belong in the
// count taken from the host.
ScriptRun::~ScriptRun() {
    if (object_ != nullptr) {
        destroy();
    }
    if (host_) {
        context_.countCommands(host_->commandCount());
    }
}

bool ScriptRun::create() {
    context_.beginEvent("construction");
    if (host_) {
        host_->enterScript("load_zarn_client_script");
    }
    const auto start = Clock::now();
    object_ = library_.entryPoint()(host_.get(), panelDirectory_.c_str());
    context_.timed(Clock::now() - start);
    if (host_) {
        host_->leaveScript();
    }
    return object_ != nullptr;
}

void ScriptRun::destroy() {
    if (object_ == nullptr) {
        return;
    }
    // Each hand-back is an event of its own and calls into the object, so all of them come before
    // the destruction event opens.
    handBackAllReplies();
    context_.beginEvent("destruction");
    if (host_) {
        host_->beginDestruction();
        host_->enterScript("destruction of the script object");
    }
    const auto start = Clock::now();
    zarn_destroy(object_);
    object_ = nullptr;
    context_.timed(Clock::now() - start);
    if (host_) {
        host_->leaveScript();
        host_->endDestruction();
    }
}

char* ScriptRun::call(void* data, int type, const std::string& what) {
    context_.beginEvent(what);
    // Calls that must not make the script send anything.
    const bool silent = type < 1 || type > 7 || (type == 5 && data == nullptr);
    const std::uint64_t callsBefore = host_ ? host_->callCount() : 0;
    if (host_) {
        host_->enterScript(what);
    }
    const auto start = Clock::now();
    char* result = object_->callback(data, type);
    context_.timed(Clock::now() - start);
    if (host_) {
        host_->leaveScript();
        const std::uint64_t calls = host_->callCount() - callsBefore;
        if (silent && calls != 0) {
            context_.violation(type == 5 ? Rule::Type5Null : Rule::TypeCodes,
                               "the call made the script call the host " + std::to_string(calls) +
                                   " times (last command " + shortText(host_->lastCommand()) +
                                   "); it must send nothing");
        }
    }
    // Type 0 with a result breaks TypeCodes, type 5 with null data Type5Null, and type 2, or type
    // 5 with a buffer, Returns.
    if (result != nullptr && type != 3) {
        const Rule rule = type < 1 || type > 7           ? Rule::TypeCodes
                          : type == 5 && data == nullptr ? Rule::Type5Null
                                                         : Rule::Returns;
        context_.violation(rule, "type " + std::to_string(type) +
                                     " returned a pointer; every type but 3 returns null");
    }
    return result;
}

void ScriptRun::press(const std::string& panel, const std::string& control,
                      const std::string& command) {
    ButtonRecord record(panel, control, command);
    std::string what = "press " + shortText(panel) + " " + shortText(control);
    if (!command.empty()) {
        what += " " + shortText(command);
    }
    call(record.get(), 2, what);
}

void ScriptRun::revertive(int device, int slot, const std::string& text) {
    RevertiveRecord record(device, slot, text);
    call(record.get(), 1,
         "revertive " + std::to_string(device) + " " + std::to_string(slot) + " " +
             shortText(text));
}

void ScriptRun::parent(const char* text) {
    const std::string command = text ? shortText(text) : std::string("null");
    std::vector<char> copy;
    if (text != nullptr) {
        // The script gets a writable copy, terminator included, so nothing it does to the buffer
        // reaches the caller's text.
        copy.assign(text, text + std::strlen(text) + 1);
    }
    char* reply = call(text ? copy.data() : nullptr, 3, "parent command " + command);
    if (reply == nullptr) {
        return;
    }
    std::string kept(reply);
    if (kept.empty()) {
        context_.violation(Rule::ParentReplies,
                           "the reply is an empty buffer; an empty reply must come as null");
    }
    kept_.push_back({reply, std::move(kept), context_.event(), command});
    // With keepReplies_ at 2, the third reply makes one of the three go back, perhaps the newest;
    // at 0 the reply goes back at once.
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
    call(reply.buffer, 5, "hand back the reply of event " + std::to_string(reply.event));
}

void ScriptRun::tick(int id) {
    // The id travels as the pointer value itself, so tick 0 arrives as null data.
    call(reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), 4,
         "timer tick " + std::to_string(id));
}

// A reply to a raw type 3 call is not kept here; the caller has to hand it back.
char* ScriptRun::raw(void* data, int type, const std::string& what) {
    return call(data, type, what);
}

} // namespace panelhost::validate

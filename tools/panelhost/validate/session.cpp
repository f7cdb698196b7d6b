/*
 * Runs a script object, found with dlopen and dlsym, through single events, with or without a
 * validating host. Construction, destruction and each callback count in events_, and all callbacks
 * pass through call(), which checks what the script sent and returned. Records belong to the
 * method that sends them and last only for the call, while parent replies stay in kept_ until a
 * type 5 call returns them. The library has to open first and create() has to succeed before any
 * event; destroy() may then be called more than once.
 */
#include "session.h"

#include <chrono>
#include <cstring>

#include <dlfcn.h>

#include "host_link/host_records.h"
#include "host_link/parsed_command.h"

namespace panelhost::validate {
namespace {

using Clock = std::chrono::steady_clock;

// A revertive record whose text area is sized to its text; the fields the script must not read
// hold a marker.
class RevertiveBuffer {
public:
    // The size is rounded up to whole four-byte words: 15 bytes needed give (15 + 3) / 4 = 4
    // words. The marker fills all of them first; device, index and the text with its terminator
    // then overwrite their own places, and the rest keeps the marker.
    RevertiveBuffer(int device, int index, const std::string& text)
        : storage_((offsetof(revertive_record, text) + text.size() + 1 + 3) / 4, 0x5EEDF00D) {
        auto* record = reinterpret_cast<revertive_record*>(storage_.data());
        record->device = device;
        record->index = index;
        char* area = reinterpret_cast<char*>(storage_.data()) + offsetof(revertive_record, text);
        std::memcpy(area, text.c_str(), text.size() + 1);
    }
    revertive_record* get() { return reinterpret_cast<revertive_record*>(storage_.data()); }

private:
    std::vector<std::int32_t> storage_;
};

} // namespace

// The cut comes only when another byte is left once the limit is reached: with limit 3, abc gives
// 'abc' and abcd gives 'abc...' (4 bytes).
std::string shortText(const std::string& text, std::size_t limit) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= limit) {
            return "'" + out + "...' (" + std::to_string(text.size()) + " bytes)";
        }
        if (c < 32 || c >= 127) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return "'" + out + "'";
}

std::optional<ScriptLibrary> openScriptLibrary(const std::string& path, std::string& error) {
    ::dlerror();
    // RTLD_NOW resolves the library's functions here, so a missing one is reported as a load error
    // and does not end the process in the middle of an event. RTLD_LOCAL keeps its names from
    // libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return std::nullopt;
    }
    void* symbol = ::dlsym(handle, "load_zarn_client_script");
    if (symbol == nullptr) {
        error = path + " has no export named load_zarn_client_script";
        ::dlclose(handle);
        return std::nullopt;
    }
    ScriptLibrary library;
    // The handle is dropped without dlclose, which could make this pointer invalid.
    library.create = reinterpret_cast<ExportFunction>(symbol);
    return library;
}

// Success and failure are both remembered for the process. The pointer returned leads into the
// static and stays good until exit.
const ScriptLibrary* scriptLibrary(CheckContext& context) {
    static std::optional<ScriptLibrary> library;
    static std::string error;
    static bool tried = false;
    if (!tried) {
        tried = true;
        library = openScriptLibrary(context.options().library, error);
    }
    if (!library) {
        context.violation(Rule::Export, error);
        return nullptr;
    }
    return &*library;
}

Session::Session(CheckContext& context, const ScriptLibrary& library, const Facility& facility,
                 bool withHost)
    : context_(context), library_(library) {
    if (withHost) {
        host_ = std::make_unique<ValidatingHost>(context, facility, context.rng().next());
    }
}

// host_ is a member and so outlives this body, which lets the script still call its host while it
// is destroyed.
Session::~Session() {
    if (object_ != nullptr) {
        destroy();
    }
}

bool Session::create() {
    context_.beginEvent("construction");
    ++events_;
    if (host_) {
        host_->enterScript();
    }
    const auto start = Clock::now();
    object_ = library_.create(host_.get(), context_.options().panelDir.c_str());
    context_.timed(Clock::now() - start);
    if (host_) {
        host_->leaveScript();
    }
    return object_ != nullptr;
}

void Session::destroy() {
    if (object_ == nullptr) {
        return;
    }
    handBackAllReplies();
    context_.beginEvent("destruction");
    ++events_;
    if (host_) {
        host_->beginDestruction();
        host_->enterScript();
    }
    const auto start = Clock::now();
    delete object_;
    // Cleared at once so that a second destroy(), or the destructor after it, does nothing.
    object_ = nullptr;
    context_.timed(Clock::now() - start);
    if (host_) {
        host_->leaveScript();
        host_->endDestruction();
    }
}

char* Session::call(void* data, int type, const std::string& what) {
    context_.beginEvent(what);
    ++events_;
    // Types that must not make the script send anything.
    const bool silent = type < 1 || type > 7 || (type == 5 && data == nullptr);
    const std::uint64_t callsBefore = host_ ? host_->callCount() : 0;
    if (host_) {
        host_->enterScript();
    }
    const auto start = Clock::now();
    char* result = object_->callback(data, type);
    context_.timed(Clock::now() - start);
    if (host_) {
        host_->leaveScript();
        if (silent && host_->callCount() != callsBefore) {
            // A silent type 5 call is one with null data, so the type alone picks the rule.
            context_.violation(type == 5 ? Rule::Type5Null : Rule::TypeCodes,
                               "the call made the script call the host " +
                                   std::to_string(host_->callCount() - callsBefore) +
                                   " times (last command " + shortText(host_->lastCommand()) +
                                   "); it must send nothing");
        }
    }
    if (result != nullptr && type != 3) {
        const Rule rule = type < 1 || type > 7             ? Rule::TypeCodes
                          : type == 5 && data == nullptr ? Rule::Type5Null
                                                         : Rule::Returns;
        context_.violation(rule,
                           "type " + std::to_string(type) +
                               " returned a pointer; every type but 3 returns null");
    }
    return result;
}

void Session::press(const std::string& panel, const std::string& control,
                    const std::string& command) {
    const parsed_command parsed(command.c_str());
    button_record record{};
    // record{} has zeroed these bytes; the pattern makes sure that a script reading them does not
    // find zeros.
    std::memset(record.reserved, 0xA5, sizeof record.reserved);
    record.panel = panel.c_str();
    record.control = control.c_str();
    // An empty command still arrives as a parsed_command, not as a null pointer. It and the two
    // texts are lent to the script only until call() returns.
    record.command = &parsed;
    std::string what = "press " + shortText(panel) + " " + shortText(control);
    if (!command.empty()) {
        what += " " + shortText(command);
    }
    call(&record, 2, what);
}

void Session::revertive(int device, int index, const std::string& text) {
    RevertiveBuffer record(device, index, text);
    call(record.get(), 1,
         "revertive " + std::to_string(device) + " " + std::to_string(index) + " " +
             shortText(text));
}

void Session::parent(const char* text) {
    const std::string command = text ? shortText(text) : std::string("null");
    char* reply = call(const_cast<char*>(text), 3, "parent command " + command);
    if (reply == nullptr) {
        return;
    }
    std::string copy(reply);
    if (copy.empty()) {
        context_.violation(Rule::ParentReplies,
                           "the reply is an empty buffer; an empty reply must come as null");
    }
    // context_.event() is still the parent command's event here; the loop below may open new ones.
    kept_.push_back({reply, std::move(copy), context_.event(), command});
    while (kept_.size() > static_cast<std::size_t>(keepReplies_)) {
        handBackOneReply();
    }
}

void Session::handBackOneReply() {
    if (kept_.empty()) {
        return;
    }
    handBack(static_cast<std::size_t>(context_.rng().below(static_cast<int>(kept_.size()))));
}

void Session::handBackAllReplies() {
    while (!kept_.empty()) {
        handBackOneReply();
    }
}

void Session::handBack(std::size_t index) {
    KeptReply reply = std::move(kept_[index]);
    // Taken off the list before the call, so the same entry cannot be handed back twice.
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    // The extra byte takes in the terminator: for the reply a=1 four bytes are compared, so text
    // added at the end shows too. The check has to come before the type 5 call, which gives the
    // buffer back to the script.
    if (std::memcmp(reply.buffer, reply.copy.c_str(), reply.copy.size() + 1) != 0) {
        context_.violation(Rule::ParentReplies,
                           "the reply " + shortText(reply.copy) + " to the " + reply.command +
                               " of event " + std::to_string(reply.event) + " changed to " +
                               shortText(reply.buffer) + " before it was handed back");
    }
    call(reply.buffer, 5, "hand back the reply of event " + std::to_string(reply.event));
}

void Session::tick(int id) {
    call(reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), 4,
         "timer tick " + std::to_string(id));
}

char* Session::raw(void* data, int type, const std::string& what) {
    return call(data, type, what);
}

} // namespace panelhost::validate

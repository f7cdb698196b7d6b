/*
 * Turns host events into calls on one script object. Press, revertive and parent events build a
 * record that lives until the script returns, and pass its pointer to call(), which does nothing
 * without an object. Creation, callbacks and destruction all go through run(), so a watcher sees
 * them in the same way. create() has to succeed before an event reaches the script.
 */
#include "script_driver.h"

#include <cstdint>
#include <memory>

#include "channel_records.h"
#include "host_link/zarn_client_callback.h"

namespace panelhost {

ScriptDriver::ScriptDriver(const ScriptLibrary& library, CallSide& side)
    : library_(library), side_(side) {}

ScriptDriver::~ScriptDriver() {
    destroy();
}

// Without a watcher the call is untimed. With one, the duration is read while the ScriptCall still
// exists, and the inner scope ends that object before afterCall runs.
template <class F> void ScriptDriver::run(const ScriptCallInfo& info, F&& f) {
    if (watcher_ == nullptr) {
        ScriptCall call(side_, info, ScriptCall::Timing::Untimed);
        f(call);
        return;
    }
    watcher_->beforeCall(info);
    std::chrono::nanoseconds took{0};
    {
        ScriptCall call(side_, info);
        f(call);
        took = call.duration();
    }
    watcher_->afterCall(info, took);
}

bool ScriptDriver::create(zarn_client_callback* host, const char* panelDirectory) {
    const auto info = ScriptCallInfo::load(panelDirectory, host != nullptr);
    run(info, [&](ScriptCall& call) { object_ = call.create(library_.entryPoint(), host); });
    return object_ != nullptr;
}

void ScriptDriver::destroy() {
    if (object_ == nullptr) {
        return;
    }
    zarn_client_callback* object = object_;
    // Cleared before the script runs, so that the watcher or a nested destroy() already finds no
    // object and cannot destroy it twice.
    object_ = nullptr;
    run(ScriptCallInfo::destruction(), [&](ScriptCall& call) { call.destroy(object); });
}

char* ScriptDriver::call(int type, void* data) {
    if (object_ == nullptr) {
        return nullptr;
    }
    char* reply = nullptr;
    run(ScriptCallInfo::callback(type, data),
        [&](ScriptCall& call) { reply = call.callback(*object_); });
    return reply;
}

void ScriptDriver::press(const std::string& panel, const std::string& control,
                         const std::string& command) {
    ButtonRecord record(panel, control, command);
    call(zarn_type::button, record.get());
}

void ScriptDriver::revertive(int device, int slot, const std::string& text) {
    RevertiveRecord record(device, slot, text);
    revertive(record);
}

void ScriptDriver::revertive(RevertiveRecord& record) {
    call(zarn_type::revertive, record.get());
}

void ScriptDriver::tick(int id) {
    // The timer id travels in the pointer value itself.
    call(zarn_type::timer, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
}

char* ScriptDriver::parent(const char* text) {
    std::unique_ptr<TextRecord> copy;
    if (text != nullptr) {
        copy = std::make_unique<TextRecord>(text);
    }
    return call(zarn_type::parent, copy ? copy->get() : nullptr);
}

std::optional<std::string> ScriptDriver::parentHandedBack(const char* text) {
    char* reply = parent(text);
    if (reply == nullptr) {
        return std::nullopt;
    }
    // Copied first, because the hand-back gives the reply's memory up to the script. An empty
    // reply is handed back too; only a null one is not.
    std::string copy(reply);
    handBack(reply);
    return copy;
}

void ScriptDriver::handBack(char* reply) {
    call(zarn_type::handBack, reply);
}

} // namespace panelhost

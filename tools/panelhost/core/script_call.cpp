#include "script_call.h"

#include "capture_recorder.h"
#include "host_link/zarn_client_callback.h"
#include "quote.h"
#include "running_side.h"

namespace panelhost {

ScriptCallInfo ScriptCall::construction(const std::string& panelDirectory) {
    return {CallKind::Export, 0, nullptr,
            "load_zarn_client_script(host, " + quote(panelDirectory) + ")",
            "load_zarn_client_script"};
}

ScriptCallInfo ScriptCall::event(int type, void* data, std::string description) {
    std::string cause = description;
    return {CallKind::Event, type, data, std::move(description), std::move(cause)};
}

ScriptCallInfo ScriptCall::destruction() {
    return {CallKind::Destruction, 0, nullptr, "destroy the script object",
            "destruction of the script object"};
}

ScriptCall::ScriptCall(CallSide& side, ScriptCallInfo info) : side_(side), info_(std::move(info)) {
    side_.beginScriptCall(info_);
}

ScriptCall::~ScriptCall() {
    side_.endScriptCall();
}

template <class F> void ScriptCall::guarded(const char* what, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    // Nothing the script throws may unwind into the host's frames.
    try {
        f();
    } catch (...) {
        side_.breach(Rule::Exceptions, std::string(what) + " let an exception out");
    }
    duration_ = std::chrono::steady_clock::now() - start;
}

zarn_client_callback* ScriptCall::create(ScriptLibrary::EntryPoint entry,
                                         zarn_client_callback* host, const char* panelDirectory) {
    zarn_client_callback* script = nullptr;
    capture::Recorder* recorder = side_.recorder();
    if (recorder != nullptr) {
        recorder->beginLoad(panelDirectory, host != nullptr);
    }
    guarded("load_zarn_client_script", [&] {
        RunningSide side(Side::Script);
        script = entry(host, panelDirectory);
    });
    if (recorder != nullptr) {
        recorder->endLoad(script != nullptr);
    }
    return script;
}

char* ScriptCall::callback(zarn_client_callback& script) {
    char* result = nullptr;
    const std::string what = "the script's callback (type " + std::to_string(info_.type) + ")";
    capture::Recorder* recorder = side_.recorder();
    if (recorder != nullptr) {
        recorder->beginCall(info_.data, info_.type);
    }
    guarded(what.c_str(), [&] {
        RunningSide side(Side::Script);
        result = script.callback(info_.data, info_.type);
    });
    if (recorder != nullptr) {
        recorder->endCall(info_.type, result);
    }
    if (auto breach = judgeResult(info_.type, info_.data, result)) {
        side_.breach(breach->rule, breach->message);
    }
    return info_.type == zarn_type::parent ? result : nullptr;
}

void ScriptCall::destroy(zarn_client_callback* script) {
    capture::Recorder* recorder = side_.recorder();
    if (recorder != nullptr) {
        // On Windows the object goes through slot 0 with bit 0 set, as Visual C++'s delete does.
        recorder->beginDestroy(ZARN_EXPLICIT_DELETING_DESTRUCTOR != 0, 1u);
    }
    guarded("the script object's destructor", [&] {
        RunningSide side(Side::Script);
        zarn_destroy(script);
    });
    if (recorder != nullptr) {
        recorder->endDestroy();
    }
}

} // namespace panelhost

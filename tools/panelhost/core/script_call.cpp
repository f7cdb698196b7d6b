#include "script_call.h"

#include "host_link/zarn_client_callback.h"
#include "running_side.h"

namespace panelhost {

ScriptCall::ScriptCall(CallSide& side, ScriptCallInfo info, Timing timing)
    : side_(side), info_(info), timing_(timing) {
    side_.beginScriptCall(info_);
}

ScriptCall::~ScriptCall() {
    side_.endScriptCall(info_, result_);
}

template <class What, class F> void ScriptCall::guarded(What what, F&& f) {
    const bool timed = timing_ == Timing::Timed;
    const auto start =
        timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    // Nothing the script throws may unwind into the host's frames.
    try {
        f();
    } catch (...) {
        side_.breach(Rule::Exceptions, what() + " let an exception out");
    }
    if (timed) {
        duration_ = std::chrono::steady_clock::now() - start;
    }
}

namespace {

auto named(const char* what) {
    return [what] { return std::string(what); };
}

} // namespace

zarn_client_callback* ScriptCall::create(ScriptLibrary::EntryPoint entry,
                                         zarn_client_callback* host) {
    zarn_client_callback* script = nullptr;
    guarded(named("load_zarn_client_script"), [&] {
        RunningSide side(Side::Script);
        script = entry(host, info_.panelDirectory);
    });
    result_ = script;
    return script;
}

char* ScriptCall::callback(zarn_client_callback& script) {
    char* result = nullptr;
    const int type = info_.type;
    guarded([type] { return "the script's callback (type " + std::to_string(type) + ")"; },
            [&] {
                RunningSide side(Side::Script);
                result = script.callback(info_.data, info_.type);
            });
    result_ = result;
    if (auto breach = judgeResult(info_.type, info_.data, result)) {
        side_.breach(breach->rule, breach->message);
    }
    return info_.type == zarn_type::parent ? result : nullptr;
}

void ScriptCall::destroy(zarn_client_callback* script) {
    guarded(named("the script object's destructor"), [&] {
        RunningSide side(Side::Script);
        zarn_destroy(script);
    });
}

} // namespace panelhost

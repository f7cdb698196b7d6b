#include "capture_player.h"

#include "captured_call.h"
#include "host_link/zarn_client_callback.h"
#include "script_call.h"

namespace panelhost {

using capture::Call;
using capture::Line;

CapturePlayer::CapturePlayer(const capture::Capture& capture, const ScriptLibrary& library)
    : capture_(capture), library_(library), host_(capture) {}

CapturePlayer::~CapturePlayer() {
    if (script_ == nullptr) {
        return;
    }
    // Past the capture: what happens now is not compared with anything.
    for (auto& [id, reply] : replies_) {
        ScriptCall call(host_, ScriptCall::event(zarn_type::handBack, reply, "hand back"));
        call.callback(*script_);
    }
    ScriptCall call(host_, ScriptCall::destruction());
    call.destroy(script_);
}

void CapturePlayer::note(const Line& line, const std::string& what) {
    notes_.push_back(capture_.file + ":" + std::to_string(line.lineNumber) + ": " + what);
}

void CapturePlayer::play(const capture::Event& event) {
    const Line& call = *event.call;
    host_.play(event);
    if (call.call == Call::Load) {
        const std::string directory = call.text.bytes;
        ScriptCall scope(host_, ScriptCall::construction(directory));
        script_ = scope.create(library_.entryPoint(), call.hostGiven ? &host_ : nullptr,
                               call.text.null ? nullptr : directory.c_str());
        return;
    }
    if (script_ == nullptr) {
        note(call, "no script object to make this call to; not made");
        return;
    }
    if (call.call == Call::Destroy) {
        ScriptCall scope(host_, ScriptCall::destruction());
        scope.destroy(script_);
        script_ = nullptr;
        return;
    }
    const std::string what = capture_.file + ":" + std::to_string(call.lineNumber);
    if (call.call == Call::HandBack) {
        char* reply = nullptr;
        if (call.ref == capture::Ref::Id) {
            auto it = replies_.find(call.id);
            if (it == replies_.end()) {
                note(call, "the build gave no reply in the place of #" + std::to_string(call.id) +
                               " to hand back; not made");
                return;
            }
            reply = it->second;
            replies_.erase(it);
        } else if (call.ref == capture::Ref::Stray) {
            note(call, "the host handed back a pointer that was no reply of the script; not "
                       "made, as the build would take it for its own");
            return;
        }
        ScriptCall scope(host_, ScriptCall::event(zarn_type::handBack, reply, what));
        scope.callback(*script_);
        return;
    }
    const capture::CapturedCall made(call);
    ScriptCall scope(host_, ScriptCall::event(made.type(), made.data(), what));
    char* reply = scope.callback(*script_);
    if (reply != nullptr && event.result != nullptr &&
        event.result->result == capture::Result::Text) {
        replies_[event.result->id] = reply;
    } else if (reply != nullptr) {
        // The capture has no reply in its place, so no hand-back will come for it.
        replies_[-static_cast<std::int64_t>(replies_.size()) - 1] = reply;
    }
}

bool CallMatcher::matches(const Line& captured, const Line& came) {
    // The replay destroys an object the one way the emulator does, whatever flags the
    // captured host gave.
    if (captured.call == Call::Destroy && came.call == Call::Destroy) {
        return true;
    }
    if (!capture::sameCall(captured, came, false)) {
        return false;
    }
    if (came.result == capture::Result::Text) {
        ids_[came.id] = captured.id;
    } else if (came.call == Call::HandBack && came.ref == capture::Ref::Id) {
        auto it = ids_.find(came.id);
        return it != ids_.end() && it->second == captured.id;
    }
    return true;
}

} // namespace panelhost

#include "capture_player.h"

#include "captured_call.h"
#include "facility.h"
#include "host_link/zarn_client_callback.h"

namespace panelhost {
namespace {

using namespace capture;

// Breaches past these are counted by the host, not kept as notes.
constexpr std::size_t breachesKept = 1000;

// The panel directory the captured host gave the script.
std::string capturedDirectory(const Capture& capture) {
    const Load* load = capture.lines.empty() ? nullptr : capture.lines.front().as<Load>();
    return load != nullptr && !load->directory.null ? load->directory.bytes : std::string();
}

} // namespace

CapturePlayer::CapturePlayer(const Capture& capture, const ScriptLibrary& library)
    : capture_(capture), answers_(capture),
      build_(library, defaultFacility(), capturedDirectory(capture)) {
    build_.host().setAnswerSource(&answers_);
    build_.host().addObserver(this);
}

CapturePlayer::~CapturePlayer() {
    // Past the capture: what happens now is not compared with anything.
    playing_ = nullptr;
    ScriptDriver& driver = build_.driver();
    if (driver.alive()) {
        for (auto& [id, reply] : replies_) {
            driver.handBack(reply);
        }
        driver.destroy();
    }
    build_.host().removeObserver(this);
}

void CapturePlayer::note(const CallRecord& line, const std::string& what) {
    notes_.push_back(capture_.file + ":" + std::to_string(line.lineNumber) + ": " + what);
}

void CapturePlayer::problem(const Problem& problem) {
    // The host's own set-up is the captured host's, whose replies it gives: only the rules of
    // the channel's contract say something of the build.
    if (!contractRule(problem.rule) || playing_ == nullptr || breaches_.size() >= breachesKept) {
        return;
    }
    breaches_.push_back(capture_.file + ":" + std::to_string(playing_->lineNumber) + ": " +
                        formatProblem(problem));
}

void CapturePlayer::play(const Event& event) {
    const CallRecord& call = *event.call;
    ScriptDriver& driver = build_.driver();
    EmulatedHost& host = build_.host();
    playing_ = &call;
    answers_.play(event);
    host.advanceClockTo(call.micros / 1000);
    if (const auto* load = call.as<Load>()) {
        driver.create(load->hostGiven ? &host : nullptr,
                      load->directory.null ? nullptr : load->directory.bytes.c_str());
        host.dropOwedRevertives();
        return;
    }
    if (!driver.alive()) {
        note(call, "no script object to make this call to; not made");
        return;
    }
    if (call.as<Destroy>() != nullptr) {
        driver.destroy();
        return;
    }
    if (const auto* handBack = call.as<HandBack>()) {
        char* reply = nullptr;
        if (handBack->ref == Ref::Id) {
            auto it = replies_.find(handBack->id);
            if (it == replies_.end()) {
                note(call, "the build gave no reply in the place of #" +
                               std::to_string(handBack->id) + " to hand back; not made");
                return;
            }
            reply = it->second;
            replies_.erase(it);
        } else if (handBack->ref == Ref::Stray) {
            note(call, "the host handed back a pointer that was no reply of the script; not "
                       "made, as the build would take it for its own");
            return;
        }
        driver.handBack(reply);
        return;
    }
    const CapturedCall made(call);
    char* reply = driver.call(made.type(), made.data());
    // What the build owes by itself (revertives after a poll) the capture has as calls of
    // their own.
    host.dropOwedRevertives();
    const auto* returned = event.result != nullptr ? event.result->as<Return>() : nullptr;
    if (reply != nullptr && returned != nullptr && returned->result == Result::Text) {
        replies_[returned->id] = reply;
    } else if (reply != nullptr) {
        // The capture has no reply in its place, so no hand-back will come for it.
        replies_[-static_cast<std::int64_t>(replies_.size()) - 1] = reply;
    }
}

bool CallMatcher::matches(const CallRecord& captured, const CallRecord& came) {
    // The replay destroys an object the one way the emulator does, whatever flags the
    // captured host gave.
    if (captured.as<Destroy>() != nullptr && came.as<Destroy>() != nullptr) {
        return true;
    }
    if (!sameCall(captured, came, false)) {
        return false;
    }
    if (const auto* r = came.as<Return>(); r != nullptr && r->result == Result::Text) {
        ids_[r->id] = captured.as<Return>()->id;
    } else if (const auto* c = came.as<Command>(); c != nullptr && c->result == Result::Text) {
        ids_[c->id] = captured.as<Command>()->id;
    } else if (const auto* h = came.as<HandBack>(); h != nullptr && h->ref == Ref::Id) {
        auto it = ids_.find(h->id);
        return it != ids_.end() && it->second == captured.as<HandBack>()->id;
    }
    return true;
}

} // namespace panelhost

#include "capture_player.h"

#include "captured_call.h"
#include "facility.h"
#include "host_link/zarn_client_callback.h"
#include "quote.h"

namespace panelhost {
namespace {

using namespace capture;

// Breaches past these are counted by the host, not kept as notes.
constexpr std::size_t breachesKept = 1000;
constexpr std::size_t notesKept = 200;
// A host hands back what it is given; a build's replies where the capture has none are handed
// back, oldest first, past this many.
constexpr std::size_t unansweredKept = 256;
constexpr std::size_t repliesKept = 4096;

} // namespace

CapturePlayer::CapturePlayer(const std::string& file, const std::string& directory,
                             const ScriptLibrary& library)
    : file_(file), build_(library, defaultFacility(), directory) {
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
        for (char* reply : unanswered_) {
            driver.handBack(reply);
        }
        driver.destroy();
    }
    build_.host().removeObserver(this);
}

void CapturePlayer::note(const CallRecord& line, const std::string& what) {
    if (notes_.size() == notesKept) {
        ++notesLeftOut_;
        return;
    }
    notes_.push_back(file_ + ":" + std::to_string(line.lineNumber) + ": " + what);
}

std::vector<std::string> CapturePlayer::notes() const {
    std::vector<std::string> all = notes_;
    if (notesLeftOut_ > 0) {
        all.push_back(file_ + ": and " + std::to_string(notesLeftOut_) +
                      " more calls that could not be made");
    }
    return all;
}

void CapturePlayer::problem(const Problem& problem) {
    // The host's own set-up is the captured host's, whose replies it gives: only the rules of
    // the channel's contract say something of the build.
    if (!contractRule(problem.rule) || playing_ == nullptr || breaches_.size() >= breachesKept) {
        return;
    }
    // The build may echo what the capture gave it.
    breaches_.push_back(file_ + ":" + std::to_string(playing_->lineNumber) + ": " +
                        printable(formatProblem(problem)));
}

void CapturePlayer::play(const Event& event) {
    const CallRecord& call = event.call;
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
    const auto* returned = event.returned ? event.result.as<Return>() : nullptr;
    if (reply != nullptr && returned != nullptr && returned->result == Result::Text) {
        replies_[returned->id] = reply;
    } else if (reply != nullptr) {
        // The capture has no reply in its place, so no hand-back will come for it.
        unanswered_.push_back(reply);
        if (unanswered_.size() > unansweredKept) {
            handBackUnrecorded(unanswered_.front());
            unanswered_.pop_front();
        }
    }
    if (replies_.size() > repliesKept) {
        // The captured host keeps more parent replies out than any host should; the oldest goes
        // back to the build, so that it does not hold them all.
        handBackUnrecorded(replies_.begin()->second);
        replies_.erase(replies_.begin());
    }
}

void CapturePlayer::handBackUnrecorded(char* reply) {
    const std::size_t before = build_.records().size();
    build_.driver().handBack(reply);
    build_.dropRecordsFrom(before);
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
    if (came.direction == Direction::HostToScript && came.call() != Call::Return &&
        came.depth == 0) {
        // The host's replies come back during the host's call they were given in.
        commandIds_.clear();
    }
    if (const auto* r = came.as<Return>(); r != nullptr && r->result == Result::Text) {
        returnIds_[r->id] = captured.as<Return>()->id;
        if (returnIds_.size() > returnIdsKept) {
            returnIds_.erase(returnIds_.begin());
        }
    } else if (const auto* c = came.as<Command>(); c != nullptr && c->result == Result::Text) {
        commandIds_[c->id] = captured.as<Command>()->id;
    } else if (const auto* h = came.as<HandBack>(); h != nullptr && h->ref == Ref::Id) {
        auto& ids = came.direction == Direction::HostToScript ? returnIds_ : commandIds_;
        const auto it = ids.find(h->id);
        const bool same = it != ids.end() && it->second == captured.as<HandBack>()->id;
        if (it != ids.end()) {
            ids.erase(it);
        }
        return same;
    }
    return true;
}

} // namespace panelhost

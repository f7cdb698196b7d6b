/*
 * Plays the host's side of the channel with the script. beginScriptCall and endScriptCall frame
 * each call into the script, and callback receives the calls the script makes in return. The
 * recorder numbers what passes and hands its records back through record, which gives them to the
 * judge, the traffic log and the observers. A command is parsed, answered by its family, given a
 * reply buffer and recorded, in that order, and only then are the problems found on the way
 * reported under its number.
 */
#include "emulated_host.h"

#include <algorithm>
#include <exception>

#include "running_side.h"

namespace panelhost {
namespace {

// An empty path stays empty, which the constructor takes as having no directory. If the system
// cannot make the path absolute, it is used as given. Normalising works on the text alone:
// "a/../b" becomes "b" without following links.
std::filesystem::path absoluteDirectory(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return {};
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(directory, ec);
    return (ec ? directory : absolute).lexically_normal();
}

} // namespace

std::string panelDirectoryText(const std::filesystem::path& directory) {
    std::string text = absoluteDirectory(directory).generic_string();
    // "/panels/" becomes "/panels", while a lone "/" is kept by the size test.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// panelDirectoryText_ is made from the member panelDirectory_, so that member must be declared
// before it: members are initialised in order of declaration.
EmulatedHost::EmulatedHost(Facility facility, std::filesystem::path panelDirectory,
                           TrafficLog& traffic)
    : facility_(std::move(facility)), panelDirectory_(absoluteDirectory(panelDirectory)),
      panelDirectoryText_(panelhost::panelDirectoryText(panelDirectory_)), traffic_(traffic) {
    if (!panelDirectory_.empty()) {
        std::error_code ec;
        // The weak form also accepts a path whose last parts do not exist. On an error
        // canonicalDirectory_ stays unset, and construction goes on.
        auto canonical = std::filesystem::weakly_canonical(panelDirectory_, ec);
        if (!ec) {
            canonicalDirectory_ = std::move(canonical);
        }
    }
    // The recorder is given this object's address here and again as its sink, so the host must
    // stay at one address while the recorder is in use.
    recorder_.setClock(
        [](const void* host) {
            return static_cast<const EmulatedHost*>(host)->now() * std::int64_t{1000};
        },
        this);
    recorder_.setSink(this);
}

void EmulatedHost::addObserver(StateObserver* observer) {
    // A null or an observer already listed is not added, so none is told twice. Observers must not
    // be added or removed from within a notification, since the loops over observers_ would be
    // left with invalid iterators.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
    askWhoTakesTraffic();
}

void EmulatedHost::removeObserver(StateObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    askWhoTakesTraffic();
}

// ---- the calls into the script ---------------------------------------------------------------

bool EmulatedHost::keeps(Call kind) const {
    // A call's return is part of the call: the log shows the call, a capture both.
    return kind != Call::Return && (kind == Call::HandBack || trafficTaken_);
}

// Works out once whether traffic is wanted, by a log with room or by at least one observer, so
// that keeps() can answer from a flag. It is asked again as observers change and at the start of
// outermost calls, not for nested ones, since an observer's answer may change between calls.
void EmulatedHost::askWhoTakesTraffic() {
    bool taken = traffic_.capacity() > 0;
    for (const StateObserver* o : observers_) {
        if (taken) {
            break;
        }
        taken = o->takesTraffic();
    }
    trafficTaken_ = taken;
}

void EmulatedHost::record(const CallRecord& record) {
    // Returns stop here, so the judge's latest record stays that of a call and the log gets no
    // separate entry for its end.
    if (record.call() == Call::Return) {
        return;
    }
    judge_.recorded(record);
    traffic_.append(record);
    for (auto* o : observers_) {
        o->traffic(record);
    }
}

void EmulatedHost::beginScriptCall(const ScriptCallInfo& call) {
    if (!judge_.inCall()) {
        askWhoTakesTraffic();
    }
    // This must precede the recorder's begin, which may write over the record the running call is
    // still described by. The judge's beginCall must follow it, because it needs the new number
    // and the record that record() has just passed on.
    judge_.keepRunningRecord();
    switch (call.kind) {
    case Call::Load:
        recorder_.beginLoad(call.panelDirectory, call.hostGiven);
        break;
    case Call::Destroy:
        // On Windows the object goes through slot 0 with bit 0 set, as Visual C++'s delete does.
        recorder_.beginDestroy(ZARN_EXPLICIT_DELETING_DESTRUCTOR != 0, 1u);
        break;
    default:
        recorder_.beginCall(call.data, call.type);
        break;
    }
    judge_.beginCall(call, recorder_.lastSeq());
}

// The call given must be the one beginScriptCall was given, as its kind picks the matching end in
// the recorder. For a load, only whether the result is null matters.
void EmulatedHost::endScriptCall(const ScriptCallInfo& call, const void* result) {
    switch (call.kind) {
    case Call::Load:
        recorder_.endLoad(result != nullptr);
        break;
    case Call::Destroy:
        recorder_.endDestroy();
        break;
    default:
        recorder_.endCall(call.type, static_cast<const char*>(result));
        break;
    }
    judge_.endCall();
}

// ---- the script's calls into the host --------------------------------------------------------

char* EmulatedHost::callback(void* data, int type) {
    RunningSide side(Side::Host);
    if (!judge_.inCall()) {
        askWhoTakesTraffic(); // a call outside any call into the script
    }
    // Nothing may unwind into the script's frames.
    try {
        if (type == zarn_type::command) {
            return receiveCommand(static_cast<const char*>(data));
        }
        if (type == zarn_type::handBack) {
            receiveHandBack(static_cast<const char*>(data));
            return nullptr;
        }
        judge_.hostCalled(data, type);
        // Recorded before it is reported, so that lastSeq() is the number of this very call.
        recorder_.otherCall(type, data, nullptr, recorder_.now());
        report(Rule::Commands,
               "the script called the host with type " + std::to_string(type) +
                   "; the host takes 0 and 5 only",
               judge_.cause(), recorder_.lastSeq());
    } catch (const std::exception& e) {
        // The failure may have struck while a command was deferring problems; without this, the
        // report below would be held back too.
        judge_.stopDeferring();
        report(Rule::HostFailure, std::string("the host failed on a call: ") + e.what(),
               commandInProgress_);
    } catch (...) {
        judge_.stopDeferring();
        report(Rule::HostFailure, "the host failed on a call", commandInProgress_);
    }
    // This view points into the script's text, which cannot be relied on after the return.
    // receiveCommand clears it itself when it ends normally.
    commandInProgress_ = {};
    return nullptr;
}

char* EmulatedHost::receiveCommand(const char* data) {
    // Taken before any work, so the record's start is when the command arrived, not when its
    // answer was ready.
    const std::int64_t start = recorder_.now();
    if (!data) {
        judge_.hostCalled(data, zarn_type::command);
        recorder_.command(nullptr, nullptr, start);
        report(Rule::Commands, "a command (type 0) with a null text", judge_.cause(),
               recorder_.lastSeq());
        return nullptr;
    }
    const std::string_view text(data);
    commandInProgress_ = text;
    ++commands_;
    // Until the command is recorded, what is found about it waits, so as to name its record.
    judge_.deferProblems();
    judge_.hostCalled(data, zarn_type::command);
    judge_.commandArrived(text);
    std::string why;
    const auto parsed = parseHostCommand(text, why);
    // A malformed command still has a reply rule, read from its raw text, so its reply can be
    // accounted for like any other.
    const ReplyRule rule = parsed ? parsed->row().reply : replyRuleOfText(text);
    Answer a;
    if (!parsed) {
        report(Rule::Commands, "malformed command: " + why, text);
    } else {
        a = answer(*parsed, text);
        for (auto* o : observers_) {
            o->command(*parsed);
        }
    }
    if (answers_ != nullptr) {
        // This step may replace the host's own reply, and it runs for malformed commands as well.
        a.reply = answers_->answer(std::string(text), rule, std::move(a.reply));
    }
    // Noted only after the possible replacement, because the devices rule must go by the number
    // the script is really given.
    if (parsed && parsed->word() == Word::SD) {
        noteDeviceReply(a.reply);
    }
    judge_.stopDeferring();
    // The buffer is issued before recording because the record includes it. Deferring has ended by
    // now, but the problems already held wait until the record has a number.
    char* reply = judge_.issueReply(text, rule, a.reply);
    recorder_.command(data, reply, start);
    judge_.reportDeferred(recorder_.lastSeq());
    commandInProgress_ = {};
    return reply;
}

void EmulatedHost::receiveHandBack(const char* data) {
    judge_.hostCalled(data, zarn_type::handBack);
    // Recorded first, so the judge gets the hand-back's own number for its problems.
    recorder_.handBack(data);
    judge_.handBack(data, recorder_.lastSeq());
}

EmulatedHost::Answer EmulatedHost::answer(const HostCommand& c, std::string_view text) {
    // The check only reports; the command is answered either way.
    if (c.row().lookedUpDevice) {
        judgeDevice(c, text);
    }
    switch (c.row().family) {
    case Family::Panel:
        return panelCommand(c, text);
    case Family::Control:
        return controlCommand(c, text);
    case Family::Device:
        return deviceCommand(c, text);
    case Family::Slot:
        return slotCommand(c, text);
    case Family::Timer:
        return timerCommand(c, text);
    case Family::Teardown:
        judge_.tearDown();
        return {};
    }
    return {};
}

} // namespace panelhost

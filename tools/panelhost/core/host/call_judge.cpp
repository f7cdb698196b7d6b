/*
 * Judges how the script behaves during the calls the host makes into it. beginOuterCall resets the
 * state of the outermost call, the script's own calls are then counted and checked against that
 * state as they arrive, and endCall judges the whole once the depth is back to zero. Nested calls
 * change only the depth, so what happens inside them is charged to the outer call. Findings go
 * through report, which holds them while a command is still unrecorded and otherwise counts them,
 * keeps them in a bounded list and tells the observers.
 */
#include "call_judge.h"

#include <cstring>

#include "call_words.h"
#include "channel_records.h"
#include "host_link/zarn_client_callback.h"
#include "quote.h"
#include "state_observer.h"

namespace panelhost {
namespace {

// Problems quote what the script sent; a long text is cut.
constexpr std::size_t quotedLimit = 120;
// Bounds only the list of problems: counts_ goes on counting after old entries are dropped.
constexpr std::size_t problemsKept = 10000;

// The numbers of the reserved bytes of the records the host builds, as a command would carry
// them.
const std::string revertiveReserved[2] = {std::to_string(reservedRevertiveWords[0]),
                                          std::to_string(reservedRevertiveWords[1])};
const std::string buttonReserved[2] = {std::to_string(reservedButtonWords[0]),
                                       std::to_string(reservedButtonWords[1])};

// A null text holds nothing, so callers may pass a record's optional texts unchecked.
bool holds(const char* text, const std::string& number) {
    if (text == nullptr) {
        return false;
    }
    // Most texts (a revertive's value, a control id) are shorter than the number: no search.
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (text[i] == '\0') {
            return false;
        }
    }
    return std::strstr(text, number.c_str()) != nullptr;
}

} // namespace

// The data is read as text for a command only; for other types it is never dereferenced, since
// nothing says what it points to.
std::string hostCallText(const void* data, int type) {
    if (type == zarn_type::command) {
        return data ? quote(static_cast<const char*>(data), quotedLimit)
                    : "a command with a null text";
    }
    return type == zarn_type::handBack ? "a hand-back (type 5)"
                                       : "a call with type " + std::to_string(type);
}

void CallJudge::beginOuterCall(const ScriptCallInfo& call, std::uint64_t seq) {
    call_ = call;
    callSeq_ = seq;
    // latestRecord_ may belong to an earlier call when this one was not recorded, so the numbers
    // must agree before it is used. With a null callRecord_, callCause describes the call from
    // call_ instead.
    callRecord_ = latestRecord_ != nullptr && latestRecord_->seq == seq ? latestRecord_ : nullptr;
    callsInCall_ = 0;
    asInCall_ = false;
    mustBeSilent_ = call.isCallback() && mustSendNothing(call.type, call.data);
    // Only these calls name the last command they made the script send.
    keepLastCommand_ = mustBeSilent_ || (call.isCallback() && call.type == zarn_type::handBack &&
                                         call.data != nullptr);
    watchReservedNumbers(call);
}

void CallJudge::watchReservedNumbers(const ScriptCallInfo& call) {
    findReservedNumbers(call);
    const std::string_view a = reservedShown_[0].number, b = reservedShown_[1].number;
    // The lead digit lets mayCarryReserved dismiss a command with one memchr. For "1234" and
    // "1999" it is '1'; for "1234" and "2000" it is '\0', which sends each command to the full
    // search. With one number watched, that number's first digit serves.
    reservedLead_ =
        a.empty() ? (b.empty() ? '\0' : b[0]) : (b.empty() || b[0] == a[0] ? a[0] : '\0');
}

void CallJudge::findReservedNumbers(const ScriptCallInfo& call) {
    reservedShown_[0] = reservedShown_[1] = {};
    if (!call.isCallback() || call.data == nullptr) {
        return;
    }
    // Only a record of the host's own, whose texts do not hold the numbers themselves.
    if (call.type == zarn_type::revertive) {
        const auto* r = static_cast<const revertive_record*>(call.data);
        const char* text = revertiveText(r);
        // A number that also stands in the record's text proves nothing: a script that copies the
        // text would send it without reading the reserved bytes. Each word is decided separately,
        // so one may be watched without the other.
        if (r->reserved0 == reservedRevertiveWords[0] && !holds(text, revertiveReserved[0])) {
            reservedShown_[0] = {revertiveReserved[0], "bytes 4 to 7 of the revertive record"};
        }
        if (r->reserved1 == reservedRevertiveWords[1] && !holds(text, revertiveReserved[1])) {
            reservedShown_[1] = {revertiveReserved[1], "bytes 12 to 15 of the revertive record"};
        }
    } else if (call.type == zarn_type::button) {
        const auto* b = static_cast<const button_record*>(call.data);
        std::int32_t words[2];
        // The bytes are copied into integers, which avoids the alignment and aliasing rules a cast
        // pointer would have to meet.
        std::memcpy(words, b->reserved, sizeof words);
        const char* head = b->command != nullptr ? b->command->head : nullptr;
        const char* value = b->command != nullptr ? b->command->value : nullptr;
        for (int i = 0; i < 2; ++i) {
            const std::string& n = buttonReserved[i];
            if (words[i] == reservedButtonWords[i] && !holds(b->panel, n) &&
                !holds(b->control, n) && !holds(head, n) && !holds(value, n)) {
                reservedShown_[i] = {n, i == 0 ? "bytes 0 to 3 of the button record"
                                               : "bytes 4 to 7 of the button record"};
            }
        }
    }
}

// With all set, which endCall does for the destruction alone, the ledger is asked about every
// buffer it still keeps. The seq decides which record the problems name: the hand-back's own in
// handBack, the running call's elsewhere.
void CallJudge::judgeWritten(bool all, const std::string& cause, std::uint64_t seq) {
    for (const auto& written : ledger_.writtenAfterGivenUp(all)) {
        report(Rule::ReplyOwnership, describe(written), cause, seq);
    }
}

void CallJudge::endCall() {
    // An end without a beginning is ignored, so the depth cannot go negative. With a nested call
    // the depth goes from 2 to 1 and nothing is judged; the outer return takes it from 1 to 0 and
    // goes on.
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    // The call is named only when something is wrong with it.
    std::string cause;
    auto named = [&]() -> const std::string& {
        if (cause.empty()) {
            // This must be callCause and not cause(): the depth is already 0 here, and cause()
            // would give an empty text.
            cause = callCause();
        }
        return cause;
    };
    if (ledger_.callHasReplies()) {
        for (const auto& missing : ledger_.closeCall()) {
            report(Rule::HandBacks, describe(missing), named(), callSeq_);
        }
    }
    // At the end of the session every buffer still kept is looked at again.
    const bool end = call_.kind == Call::Destroy;
    if (end || ledger_.givenUpUnlooked()) {
        judgeWritten(end, named(), callSeq_);
    }
    // The numbers belong to the call that has just ended; left in place, they would be held
    // against commands sent between calls.
    reservedShown_[0] = reservedShown_[1] = {};
    // An "AS" sent before the destruction was already reported when it came, so it is not reported
    // again as missing.
    if (call_.kind == Call::Destroy && !asInCall_ && !tornDown_) {
        report(Rule::Teardown, "the destruction sent no \"AS\"", named(), callSeq_);
    }
    if (callsInCall_ == 0 || !call_.isCallback()) {
        return;
    }
    auto made = [&] {
        return std::to_string(callsInCall_) + " times (last command " +
               quote(lastCommand_, quotedLimit) + ")";
    };
    if (call_.type == zarn_type::handBack && call_.data != nullptr) {
        report(Rule::HandBackCalls,
               "the hand-back of the script's own reply made it call the host " + made(), named(),
               callSeq_);
    }
    if (mustBeSilent_) {
        report(silentCallRule(call_.type, call_.data),
               "the call made the script call the host " + made() + "; it must send nothing",
               named(), callSeq_);
    }
}

void CallJudge::judgeWhen(const void* data, int type) {
    if (depth_ == 0) {
        breach(Rule::Threads, hostCallText(data, type) +
                                  " came while no call into the script was running (not inside "
                                  "an event, the construction or the destruction)");
    }
    // hostCalled runs before tearDown sets the flag, so the first "AS" does not count as coming
    // after itself, while a second one does.
    if (tornDown_) {
        breach(Rule::Teardown, hostCallText(data, type) + " came after \"AS\"");
    }
}

void CallJudge::judgeArrival(std::string_view text) {
    if (text.size() > largeTextBytes) {
        breach(Rule::LargeText,
               "a command text of " + std::to_string(text.size()) + " bytes, over 64 KiB");
    }
    for (const auto& missing : ledger_.nextCommand()) {
        breach(Rule::HandBacks, describe(missing));
    }
    if (ledger_.givenUpUnlooked()) {
        judgeWritten(false, cause(), callSeq_);
    }
    for (const ReservedNumber& reserved : reservedShown_) {
        if (!reserved.number.empty() && text.find(reserved.number) != std::string_view::npos) {
            breach(Rule::ReservedFields, "the command carries " + std::string(reserved.number) +
                                             ", which stands in " + reserved.bytes +
                                             " of the call, bytes the host keeps for itself: "
                                             "the script read them");
        }
    }
}

void CallJudge::tearDown() {
    asInCall_ = true;
    // With no call running nothing is reported here, because judgeWhen has already reported the
    // command as coming outside a call.
    if (depth_ > 0 && call_.kind != Call::Destroy) {
        breach(Rule::Teardown, "\"AS\" was sent outside the destruction");
    }
    tornDown_ = true;
}

void CallJudge::handBack(const char* pointer, std::uint64_t seq) {
    if (ledger_.givenUpUnlooked()) {
        judgeWritten(false, cause(), seq);
    }
    if (const auto breach = ledger_.handBack(pointer)) {
        // Reported directly and not through breach(), which would name the running call's record
        // instead of the hand-back's.
        report(Rule::HandBacks, describe(*breach), cause(), seq);
    }
}

std::string CallJudge::cause() const {
    // call_ keeps the last call after it has returned, so the depth must be asked first.
    return depth_ > 0 ? callCause() : std::string();
}

std::string CallJudge::callCause() const {
    if (!call_.isCallback()) {
        // The qualified name reaches the free function, which this member would otherwise hide.
        return panelhost::callCause(call_);
    }
    // The event's words come from its record, the data it carried as the call began; without
    // one, from that data, which lives as long as the call.
    return callRecord_ != nullptr ? describeCall(*callRecord_) : describeCall(call_);
}

void CallJudge::breach(Rule rule, const std::string& message) {
    report(rule, message, cause(), callSeq_);
}

void CallJudge::report(Rule rule, const std::string& message, std::string_view cause,
                       std::uint64_t trafficSeq) {
    Problem problem{rule, ruleSeverity(rule), message, std::string(cause), trafficSeq};
    // A held problem is neither counted nor shown to observers until reportAll passes it through
    // here again.
    if (deferring_) {
        deferred_.push_back(std::move(problem));
        return;
    }
    (problem.severity == Severity::Error ? counts_.errors : counts_.warnings)++;
    problems_.push_back(std::move(problem));
    // Trimming takes from the front, so the problem just added is still at the back for the
    // observers.
    while (problems_.size() > problemsKept) {
        problems_.pop_front();
    }
    for (auto* o : observers_) {
        o->problem(problems_.back());
    }
}

void CallJudge::reportAll(std::uint64_t seq) {
    // The list is moved out before the loop because report may append to deferred_. Deferring must
    // have been stopped first, or the problems would only be queued again. The given seq replaces
    // the one each problem was found with.
    auto found = std::move(deferred_);
    deferred_.clear();
    for (auto& p : found) {
        report(p.rule, p.message, p.cause, seq);
    }
}

} // namespace panelhost

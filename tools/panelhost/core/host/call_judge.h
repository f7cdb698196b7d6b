// The judge of the script's part in the channel, apart from what the host keeps for it: the
// scope of the running call into the script (its depth, what it is, the calls the script made
// during it), the ledger of every reply buffer, and the problems found, each carrying its rule.
// The host tells it what happens; it says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_record.h"
#include "problems.h"
#include "reply_ledger.h"
#include "script_call.h"

namespace panelhost {

using capture::Call;
using capture::CallRecord;

class StateObserver;

// How problems name a call of the script into the host: the command text, or the kind of call.
std::string hostCallText(const void* data, int type);

class CallJudge {
public:
    // Every problem found is told to the observers, as it is kept.
    explicit CallJudge(const std::vector<StateObserver*>& observers) : observers_(observers) {}

    // ---- the calls into the script
    // A call into the script is about to be recorded: a call inside the running one records
    // over the record of its kind, so the running call keeps a copy of its own.
    void keepRunningRecord() {
        if (depth_ > 0 && callRecord_ != nullptr && callRecord_ != &keptCall_) {
            keptCall_ = *callRecord_;
            callRecord_ = &keptCall_;
        }
    }
    // The call began; seq is the number of its record. A call inside the running one belongs
    // to it.
    void beginCall(const ScriptCallInfo& call, std::uint64_t seq) {
        if (depth_++ == 0) {
            beginOuterCall(call, seq);
        }
    }
    // The call returned: its replies are accounted for and its end is judged.
    void endCall();
    bool inCall() const { return depth_ > 0; }
    // The recorder's latest record, valid during the call that made it. A call that nothing
    // records is named from its data, which the host keeps for the call.
    void recorded(const CallRecord& record) { latestRecord_ = &record; }

    // ---- the script's calls into the host
    // Any call: counted in the running call, judged for when it came.
    void hostCalled(const void* data, int type) {
        ++callsInCall_;
        if (depth_ == 0 || tornDown_) {
            judgeWhen(data, type);
        }
    }
    // A command text arrived: kept while a problem may quote it; the replies still owed are
    // overdue; an oversized text is a warning.
    void commandArrived(std::string_view text) {
        if (keepLastCommand_) {
            lastCommand_.assign(text);
        }
        if (text.size() > largeTextBytes || ledger_.owesReplies() || ledger_.givenUpUnlooked() ||
            mayCarryReserved(text)) {
            judgeArrival(text);
        }
    }
    // "AS": the script's tear-down is over.
    void tearDown();
    bool tornDown() const { return tornDown_; }
    // The reply the host gives for a command, a buffer of the ledger's.
    char* issueReply(std::string_view command, ReplyRule rule,
                     const std::optional<std::string>& reply) {
        // Most commands get no reply and owe none back: nothing to account for.
        if (!reply && !owedBack(rule, false)) {
            return nullptr;
        }
        return ledger_.issue(command, rule, reply);
    }
    // The script handed back a reply; seq is the number of the hand-back's record.
    void handBack(const char* pointer, std::uint64_t seq);
    std::size_t outstandingReplies() const { return ledger_.outstanding(); }

    // ---- problems
    // During a command the problems found wait for its record, which they then name.
    void deferProblems() { deferring_ = true; }
    void stopDeferring() { deferring_ = false; }
    void reportDeferred(std::uint64_t seq) {
        if (!deferred_.empty()) {
            reportAll(seq);
        }
    }
    // A breach in the running call, named by it.
    void breach(Rule rule, const std::string& message);
    void report(Rule rule, const std::string& message, std::string_view cause,
                std::uint64_t trafficSeq = 0);
    // The running call as problems name it; empty between calls.
    std::string cause() const;

    // The latest problems (the oldest go first past a bound) and the count of all of them.
    const std::deque<Problem>& problems() const { return problems_; }
    ProblemCounts counts() const { return counts_; }

private:
    void beginOuterCall(const ScriptCallInfo& call, std::uint64_t seq);
    // Notes the numbers the reserved bytes of the call's record hold, when it is the host's own.
    void watchReservedNumbers(const ScriptCallInfo& call);
    void findReservedNumbers(const ScriptCallInfo& call);
    bool watchingReserved() const {
        return !reservedShown_[0].number.empty() || !reservedShown_[1].number.empty();
    }
    // Whether the command may carry a watched number: not when it lacks the digit they all
    // begin with (the host's numbers do begin alike), which one look through it tells.
    bool mayCarryReserved(std::string_view text) const {
        return watchingReserved() &&
               (reservedLead_ == '\0' || std::memchr(text.data(), reservedLead_, text.size()));
    }
    void judgeWritten(bool all, const std::string& cause, std::uint64_t seq);
    void judgeWhen(const void* data, int type);
    void judgeArrival(std::string_view text);
    void reportAll(std::uint64_t seq);
    // The latest call into the script as problems name it.
    std::string callCause() const;

    const std::vector<StateObserver*>& observers_;
    ReplyLedger ledger_;
    std::deque<Problem> problems_;
    ProblemCounts counts_;
    bool deferring_ = false;
    std::vector<Problem> deferred_;

    // The running call into the script, and its record: the recorder's own, or a copy when a
    // call inside it records over that.
    int depth_ = 0;
    ScriptCallInfo call_ = ScriptCallInfo::load(nullptr); // none before the export
    const CallRecord* callRecord_ = nullptr;
    CallRecord keptCall_;
    const CallRecord* latestRecord_ = nullptr;
    std::uint64_t callSeq_ = 0;
    int callsInCall_ = 0;     // calls the script made into the host during it
    bool asInCall_ = false;   // "AS" came during it
    bool mustBeSilent_ = false; // it is a call in which the script must send nothing
    std::string lastCommand_; // of the running call, kept only when a problem may quote it
    bool keepLastCommand_ = false;
    bool tornDown_ = false; // "AS" received
    // The numbers the running call's record holds in its reserved bytes, and which bytes: a
    // command that carries one shows that the script read them.
    struct ReservedNumber {
        std::string_view number; // empty for none
        const char* bytes = nullptr;
    };
    ReservedNumber reservedShown_[2];
    char reservedLead_ = '\0'; // the first digit of every watched number; '\0' when they differ
};

} // namespace panelhost

/*
 * Wraps the emulated host so that calls from script objects are judged for thread, owner and ban
 * before the emulator answers them. beginScriptCall and endScriptCall bracket each call into a
 * script and keep a per-thread chain of hosts, which callback compares against. The emulator calls
 * back into problem, command and answer while callback still holds the mutex, so those three must
 * not lock it again.
 */
#include "host/validating_host.h"

#include "running_side.h"

namespace panelhost::validate {
namespace {

constexpr std::size_t queueLimit = 20000;

// The host whose script object is in a call on this thread, if any: a host called meanwhile
// while its own object is in no call is called by another object.
thread_local const ValidatingHost* hostInCall = nullptr;
// The validator keeps what it needs itself; the emulator's own log stays small.
constexpr std::size_t trafficKept = 64;

} // namespace

// traffic_ is declared before emulated_, which is handed a reference to it, so the log is built
// first and destroyed last.
ValidatingHost::ValidatingHost(CheckContext& context, const Facility& facility,
                               const std::string& panelDirectory, std::uint64_t seed)
    : context_(context), traffic_(trafficKept), emulated_(facility, panelDirectory, traffic_),
      rng_(seed) {
    emulated_.addObserver(this);
    emulated_.setAnswerSource(this);
}

ValidatingHost::~ValidatingHost() {
    emulated_.removeObserver(this);
}

void ValidatingHost::beginScriptCall(const ScriptCallInfo& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the emulator hears of the call, so that a nested call keeps the thread and
    // link of the outermost one. If host A's script calls into B's, B stores A in outer_ and
    // becomes hostInCall; when B's call ends, A is put back.
    if (!emulated_.inScriptCall()) {
        thread_ = std::this_thread::get_id();
        outer_ = hostInCall;
        hostInCall = this;
    }
    emulated_.beginScriptCall(call);
}

void ValidatingHost::endScriptCall(const ScriptCallInfo& call, const void* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    emulated_.endScriptCall(call, result);
    // The comparison leaves the chain alone when the call ends on another thread or while another
    // host is innermost.
    if (!emulated_.inScriptCall() && hostInCall == this) {
        hostInCall = outer_;
    }
}

// For callers outside the lock; callback, which holds it already, goes to emulated_ directly.
void ValidatingHost::breach(Rule rule, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    emulated_.breach(rule, message);
}

void ValidatingHost::setNullReplyPercent(int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    nullPercent_ = percent;
}

void ValidatingHost::forbidCalls(Rule rule, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    forbidden_.emplace(rule, reason);
}

void ValidatingHost::allowCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    forbidden_.reset();
}

std::string ValidatingHost::panelDirectoryWarning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return panelhost::panelDirectoryWarning(emulated_);
}

std::uint64_t ValidatingHost::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return emulated_.commandCount();
}

bool ValidatingHost::tornDown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return emulated_.tornDown();
}

std::optional<QueuedRevertive> ValidatingHost::takeOwedRevertive() {
    std::lock_guard<std::mutex> lock(mutex_);
    emulated_.dropOwedRevertives(queueLimit);
    return emulated_.takeOwedRevertive();
}

// One lock spans the four reads, so they describe the same moment.
storm::WorldState ValidatingHost::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {emulated_.panels(), addressed_.panels(), emulated_.registrations(), emulated_.timers()};
}

// A breach does not stop the call: the emulator still answers it. The last two checks exclude each
// other, since one needs this host outside a script call and the other inside.
char* ValidatingHost::callback(void* data, int type) {
    RunningSide side(Side::Host);
    std::lock_guard<std::mutex> lock(mutex_);
    if (forbidden_) {
        emulated_.breach(forbidden_->first,
                         hostCallText(data, type) + " reached the host " + forbidden_->second);
    }
    if (!emulated_.inScriptCall() && hostInCall != nullptr && hostInCall != this) {
        emulated_.breach(Rule::OwnHost,
                         hostCallText(data, type) +
                             " reached the host of one script object during a call into another, "
                             "which was created with a host of its own");
    }
    // thread_ keeps its value after a call ends, so it is compared only during one.
    if (emulated_.inScriptCall() && std::this_thread::get_id() != thread_) {
        emulated_.breach(Rule::Threads, hostCallText(data, type) +
                                            " came from another thread than the one that called "
                                            "into the script");
    }
    return emulated_.callback(data, type);
}

void ValidatingHost::problem(const Problem& problem) {
    if (contractRule(problem.rule)) {
        context_.violation(problem.rule, problem.message);
    }
}

std::optional<std::string> ValidatingHost::answer(const std::string&, ReplyRule rule,
                                                  std::optional<std::string> own) {
    if (rule == ReplyRule::NoReply) {
        // A reply the script ignores is sometimes a text, so that a script that hands one back
        // is caught.
        return !own && rng_.chance(50) ? std::optional<std::string>("OK") : own;
    }
    // A missing reply stays missing; with nullPercent_ at 20, about one existing reply in five is
    // withheld.
    return own && rng_.chance(nullPercent_) ? std::nullopt : own;
}

void ValidatingHost::command(const HostCommand& command) {
    addressed_.note(command);
}

} // namespace panelhost::validate

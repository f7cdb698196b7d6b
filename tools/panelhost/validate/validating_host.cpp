/*
 * Stands between a script and the emulated host, and reports to the check's context where the
 * script breaks the rules of the channel. enterScript() and leaveScript() must bracket a call into
 * the script; the script's own calls arrive at callback(), which checks their thread and timing
 * and passes commands and hand-backs on to the emulator. Replies that must come back are tracked
 * until the next command or the end of the outermost call. The public methods take one mutex,
 * which is not recursive, so the helpers rely on it being held and must not call those methods.
 */
#include "validating_host.h"

#include <cstring>

namespace panelhost::validate {
namespace {

// How many retired buffers stay known, so that a second hand-back can be told from a pointer that
// was never given.
constexpr std::size_t quarantineSize = 4096;
constexpr std::size_t addressedLimit = 2000;
constexpr std::size_t entriesLimit = 4000;
constexpr std::size_t queueLimit = 20000;
// The validator keeps what it needs itself; the emulator's own log stays small.
constexpr std::size_t trafficKept = 64;

std::string inQuotes(const std::string& text) {
    constexpr std::size_t shown = 120;
    return "\"" + (text.size() > shown ? text.substr(0, shown) + "..." : text) + "\"";
}

} // namespace

ValidatingHost::ValidatingHost(CheckContext& context, const Facility& facility,
                               const std::string& panelDirectory, std::uint64_t seed)
    : context_(context), traffic_(trafficKept), emulated_(facility, panelDirectory, traffic_),
      rng_(seed) {}

ValidatingHost::~ValidatingHost() {
    // Frees the buffers made in receiveCommand(); the others belong to the emulator. Those that
    // retire() freed have left given_ already, so none is freed twice.
    for (auto& [buffer, given] : given_) {
        if (given.ours) {
            delete[] buffer;
        }
    }
}

void ValidatingHost::enterScript(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_++ == 0) {
        thread_ = std::this_thread::get_id();
        emulated_.beginScriptCall(what, 0);
    }
}

void ValidatingHost::leaveScript() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Going from 2 to 1 returns here; going from 1 to 0 closes the call. Replies lent until the
    // return therefore stay valid through nested calls.
    if (depth_ > 0 && --depth_ > 0) {
        return;
    }
    reportOverdue("before the call returned");
    for (char* buffer : releaseAtReturn_) {
        retire(buffer);
    }
    releaseAtReturn_.clear();
    emulated_.endScriptCall();
}

void ValidatingHost::beginDestruction() {
    std::lock_guard<std::mutex> lock(mutex_);
    inDestruction_ = true;
}

void ValidatingHost::endDestruction() {
    std::lock_guard<std::mutex> lock(mutex_);
    inDestruction_ = false;
    // The count runs from the creation of the host: an "AS" sent too early is reported in
    // receiveCommand(), and not again as missing here.
    if (asCount_ == 0) {
        context_.violation(Rule::Teardown, "the destruction did not send \"AS\"");
    }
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

std::uint64_t ValidatingHost::callCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::uint64_t ValidatingHost::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::string ValidatingHost::lastCommand() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastCommand_;
}

int ValidatingHost::asCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asCount_;
}

std::optional<QueuedRevertive> ValidatingHost::takeQueuedRevertive() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& queue = emulated_.queue();
    // The limit is applied here, not when texts are queued: of 20005 waiting, the 5 oldest are
    // dropped and the sixth is returned.
    while (queue.size() > queueLimit) {
        queue.pop_front();
    }
    if (queue.empty()) {
        return std::nullopt;
    }
    QueuedRevertive revertive = std::move(queue.front());
    queue.pop_front();
    return revertive;
}

WorldState ValidatingHost::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {emulated_.panels(), addressed_, emulated_.registrations(), emulated_.timers()};
}

char* ValidatingHost::callback(void* data, int type) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    const std::string what = type == 0 && data != nullptr ? inQuotes(static_cast<const char*>(data))
                             : type == 5                  ? std::string("a hand-back (type 5)")
                                         : "a call with type " + std::to_string(type);
    checkContext(what);
    if (forbidden_) {
        context_.violation(forbidden_->first, what + " reached the host " + forbidden_->second);
    }
    // The count rises later, in receiveCommand(), so the first "AS" passes and a second one is
    // reported. Neither this nor the checks above stop the call, which is handled as usual and may
    // break several rules at once.
    if (asCount_ > 0) {
        context_.violation(Rule::Teardown, what + " came after \"AS\"");
    }
    switch (type) {
    case 0:
        if (data == nullptr) {
            context_.violation(Rule::Commands, "a command (type 0) with a null text");
            return nullptr;
        }
        return receiveCommand(data);
    case 5:
        receiveHandBack(static_cast<char*>(data));
        return nullptr;
    default:
        context_.violation(Rule::Commands, "the script called the host with type " +
                                               std::to_string(type) +
                                               "; the host takes 0 and 5 only");
        return nullptr;
    }
}

void ValidatingHost::checkContext(const std::string& what) {
    if (depth_ == 0) {
        context_.violation(Rule::Threads,
                           what + " came while no call into the script was running (not inside "
                                  "an event, the construction or the destruction)");
    } else if (std::this_thread::get_id() != thread_) {
        context_.violation(Rule::Threads, what + " came from another thread than the one that "
                                                 "called into the script");
    }
}

void ValidatingHost::reportOverdue(const std::string& when) {
    for (char* buffer : owed_) {
        Given& given = given_[buffer];
        // The entry stays in given_ with this mark, so a hand-back that still comes is called late
        // rather than unknown.
        given.overdue = true;
        context_.violation(Rule::HandBacks, "the reply to " + inQuotes(given.command) +
                                                " was not handed back " + when);
    }
    owed_.clear();
    for (const OwedNull& owed : owedNulls_) {
        // A null has no address to find it by later, so just the number of overdue ones is kept.
        ++overdueNulls_;
        context_.violation(Rule::HandBacks, "the null reply to " + inQuotes(owed.command) +
                                                " was not handed back " + when);
    }
    owedNulls_.clear();
}

char* ValidatingHost::receiveCommand(void* data) {
    const std::string text(static_cast<const char*>(data));
    ++commands_;
    lastCommand_ = text;
    // A reply has to be back before the next command, whatever that command is, so this comes
    // before the parsing and a malformed text counts too.
    reportOverdue("before the next command " + inQuotes(text));

    std::string error;
    const std::optional<HostCommand> parsed = parseHostCommand(text, error);
    if (!parsed) {
        context_.violation(Rule::Commands, "malformed command " + inQuotes(text) + ": " + error);
        return nullptr;
    }
    const HostCommand& command = *parsed;
    if (command.word == "AS") {
        ++asCount_;
        if (!inDestruction_) {
            context_.violation(Rule::Teardown, "\"AS\" was sent outside the destruction");
        }
    }
    note(command);

    char* reply = emulated_.callback(data, 0);
    const ReplyRule rule = replyRule(command.word);
    const bool handedBack =
        rule == ReplyRule::HandBackIfNotNull || rule == ReplyRule::HandBackAlways;
    // Drawn once the emulator has carried out the command, so withholding changes what the script
    // sees, not what the command did. Commands without a reply use up no draw here.
    const bool withhold = rule != ReplyRule::NoReply && rng_.chance(nullPercent_);
    if (handedBack) {
        if (reply != nullptr && withhold) {
            // The script never sees this reply, so it is returned to the emulator here on the
            // script's behalf. The null the script may owe is marked false: the emulator has had
            // its hand-back and must not get another.
            emulated_.callback(reply, 5);
            if (rule == ReplyRule::HandBackAlways) {
                owedNulls_.push_back({text, false});
            }
            return nullptr;
        }
        if (reply == nullptr) {
            if (rule == ReplyRule::HandBackAlways) {
                // Here the null came from the emulator itself, so the script's hand-back of it is
                // passed on.
                owedNulls_.push_back({text, true});
            }
            return nullptr;
        }
        track(reply, text, true, false);
        owed_.push_back(reply);
        return reply;
    }
    if (rule == ReplyRule::NeverHandedBack) {
        if (reply == nullptr || withhold) {
            return nullptr; // the emulated host keeps its reply in either case
        }
        track(reply, text, false, false);
        releaseAtReturn_.push_back(reply);
        return reply;
    }
    // A reply the script ignores: sometimes a text, so that a script that hands one back is
    // caught.
    if (reply != nullptr || rng_.chance(50)) {
        return reply;
    }
    static const char ok[] = "OK";
    // A fresh heap copy, since a hand-back is recognised by its address and retire() overwrites
    // the text; the static one would serve neither.
    char* buffer = new char[sizeof ok];
    std::memcpy(buffer, ok, sizeof ok);
    track(buffer, text, false, true);
    releaseAtReturn_.push_back(buffer);
    return buffer;
}

void ValidatingHost::track(char* buffer, const std::string& command, bool owed, bool ours) {
    Given& given = given_[buffer]; // an address the allocator reused starts afresh
    given = Given{};
    given.command = command;
    // Includes the terminator: 3 for "OK". Overwriting uses size - 1, so "OK" becomes "##" and the
    // string still ends.
    given.size = std::strlen(buffer) + 1;
    given.owed = owed;
    given.ours = ours;
}

void ValidatingHost::retire(char* buffer) {
    auto it = given_.find(buffer);
    if (it == given_.end()) {
        return;
    }
    // A buffer that was handed back keeps that state, which is how a second hand-back is noticed.
    if (it->second.state == Given::State::Live) {
        it->second.state = Given::State::Released;
    }
    if (it->second.ours) {
        // Overwritten, so that a script that still reads it sees no text.
        std::memset(buffer, '#', it->second.size - 1);
    }
    quarantine_.push_back(buffer);
    if (quarantine_.size() > quarantineSize) {
        char* oldest = quarantine_.front();
        quarantine_.pop_front();
        auto old = given_.find(oldest);
        // The address may have been given out again while it waited here; a live entry then
        // belongs to the new reply and must stay.
        if (old != given_.end() && old->second.state != Given::State::Live) {
            if (old->second.ours) {
                delete[] oldest;
            }
            given_.erase(old);
        }
    }
}

void ValidatingHost::receiveHandBack(char* buffer) {
    if (buffer == nullptr) {
        if (!owedNulls_.empty()) {
            // Nulls cannot be told apart, so the oldest debt is settled first.
            const bool forward = owedNulls_.front().forward;
            owedNulls_.pop_front();
            if (forward) {
                emulated_.callback(nullptr, 5);
            }
        } else if (overdueNulls_ > 0) {
            --overdueNulls_;
            context_.violation(Rule::HandBacks, "a null reply of RN was handed back late");
        } else {
            context_.violation(Rule::HandBacks,
                               "null was handed back (type 5) when no null reply of RN was owed");
        }
        return;
    }
    auto it = given_.find(buffer);
    if (it == given_.end()) {
        context_.violation(Rule::HandBacks,
                           "a pointer that the host never gave was handed back (type 5)");
        return;
    }
    Given& given = it->second;
    if (!given.owed) {
        context_.violation(Rule::HandBacks, "the reply to " + inQuotes(given.command) +
                                                " was handed back; replies of " +
                                                given.command.substr(0, 2) +
                                                " are never handed back");
        return;
    }
    if (given.state == Given::State::HandedBack) {
        context_.violation(Rule::HandBacks,
                           "the reply to " + inQuotes(given.command) + " was handed back twice");
        return;
    }
    // Late is reported but not refused: the emulator still gets its buffer back. reportOverdue()
    // has emptied owed_ by then, so the search below finds nothing.
    if (given.overdue) {
        context_.violation(Rule::HandBacks,
                           "the reply to " + inQuotes(given.command) + " was handed back late");
    }
    given.state = Given::State::HandedBack;
    for (auto owed = owed_.begin(); owed != owed_.end(); ++owed) {
        if (*owed == buffer) {
            owed_.erase(owed);
            break;
        }
    }
    // A script that reads the reply after handing it back reads no text.
    std::memset(buffer, '#', given.size - 1);
    // From here the memory is the emulator's again, so the overwriting has to come first. retire()
    // writes only to buffers marked as ours and otherwise uses the address as a key.
    emulated_.callback(buffer, 5);
    retire(buffer);
}

void ValidatingHost::note(const HostCommand& command) {
    const std::string& word = command.word;
    auto panel = [this](const std::string& id) -> AddressedPanel& { return addressed_[id]; };
    auto address = [&](const std::string& id, const std::string& control) -> AddressedPanel& {
        AddressedPanel& p = panel(id);
        // The limit is tested before the insert, so the set stops growing together with the list;
        // a control already seen is not listed twice.
        if (p.ids.size() < addressedLimit && p.seen.insert(control).second) {
            p.ids.push_back(control);
        }
        return p;
    };
    if (command.texts.empty()) {
        return;
    }
    // TP carries its setting first, then panel and control. The indexes here and below rely on
    // parseHostCommand() giving at least three texts for TP and two for CE, CD and TG.
    const std::string& panelId = word == "TP" ? command.texts[1] : command.texts[0];
    if (addressed_.size() >= addressedLimit && addressed_.count(panelId) == 0) {
        return; // a script that names panels without end gets no more of them noted
    }
    if (word == "PI" || word == "PS") {
        AddressedPanel& p = panel(command.texts[0]);
        p.shown = p.shown || word == "PS";
    } else if (word == "PR") {
        panel(command.texts[0]).shown = false;
    } else if (word == "TP") {
        AddressedPanel& p = address(command.texts[1], command.texts[2]);
        const std::string& setting = command.texts[0];
        if (setting == "clear") {
            p.entries[command.texts[2]].clear();
        } else if (setting.compare(0, 4, "add=") == 0) {
            auto& entries = p.entries[command.texts[2]];
            if (entries.size() < entriesLimit) {
                // Skips the 4 characters of "add=": "add=Lamp" is kept as "Lamp". At the limit
                // further entries are dropped until a "clear" empties the list.
                entries.push_back(setting.substr(4));
            }
        }
    } else if (word == "CE" || word == "CD" || word == "TG") {
        address(command.texts[0], command.texts[1]);
    }
}

} // namespace panelhost::validate

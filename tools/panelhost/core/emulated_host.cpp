/*
 * Plays the host's side of the channel in memory: it carries out the script's commands on panels,
 * controls, device slots, registrations and timers, and reports the breaches it finds. A call into
 * the script is bracketed by beginScriptCall and endScriptCall, and callbacks in between are
 * judged against that call. A command goes from callback to receiveCommand, is parsed, answered by
 * the handler of its family, given a reply buffer by the ledger, and recorded. Polls and slot
 * writes never call the script; they queue revertives for the caller to take. Problems found
 * during a command wait until it is recorded, so that they carry its sequence number.
 */
#include "emulated_host.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "call_words.h"
#include "capture_recorder.h"
#include "channel_records.h"
#include "quote.h"
#include "running_side.h"

namespace panelhost {
namespace {

// Lives as long as the program, so slotText can return a reference even where there is no stored
// text.
const std::string noText;

// A slot's text; empty for a slot never set, or no device.
const std::string& slotText(const Device* device, int slot) {
    if (device == nullptr) {
        return noText;
    }
    auto it = device->slots.find(slot);
    return it == device->slots.end() ? noText : it->second;
}

// The numbers of the reserved bytes of the records the host builds, as a command would carry
// them.
const std::string revertiveReserved[2] = {std::to_string(reservedRevertiveWords[0]),
                                          std::to_string(reservedRevertiveWords[1])};
// reservedShown_ keeps pointers into these strings between calls, so they must not be temporaries.
const std::string buttonReserved[2] = {std::to_string(reservedButtonWords[0]),
                                       std::to_string(reservedButtonWords[1])};

// A plain substring search: the number also counts as held when it is part of a longer one, as 12
// is in "3125". A null text holds nothing.
bool holds(const char* text, const std::string& number) {
    return text != nullptr && std::strstr(text, number.c_str()) != nullptr;
}

// One IP may not flood the queue without bound.
constexpr long long maxRevertivesPerPoll = 65536;

// Problems quote what the script sent; a long text is cut.
constexpr std::size_t quotedLimit = 120;
// Past this number the oldest problems are dropped from the list; the error and warning counts go
// on.
constexpr std::size_t problemsKept = 10000;
// The same bound serves layoutPlaces_, readLayouts_ and layoutFiles_, so a script that names ever
// new files cannot make them grow without end.
constexpr std::size_t layoutFilesKept = 1000;

// An empty directory stays empty, which the rest of the code reads as having no panel directory.
// If the path cannot be made absolute, it is used as given, only normalized.
std::filesystem::path absoluteDirectory(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return {};
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(directory, ec);
    return (ec ? directory : absolute).lexically_normal();
}

} // namespace

// Forward slashes and no slash at the end, because findLayoutPlace compares this text as a prefix
// that a '/' must follow. A lone "/" is kept.
std::string panelDirectoryText(const std::filesystem::path& directory) {
    std::string text = absoluteDirectory(directory).generic_string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Gives an empty text unless at least one layout file was named and none could be loaded: a single
// file found is enough to take the directory for the right one.
std::string panelDirectoryWarning(const EmulatedHost& host) {
    const auto& files = host.layoutFiles();
    std::string names;
    std::size_t listed = 0;
    for (const auto& [file, found] : files) {
        if (found) {
            return {};
        }
        // The counter runs on after the fourth name, which is how the code below knows that names
        // were left out. Six files give four names and then ", ...".
        if (listed++ < 4) {
            names += (names.empty() ? "" : ", ") + printable(file, 60);
        }
    }
    if (files.empty()) {
        return {};
    }
    if (listed > 4) {
        names += ", ...";
    }
    const std::string dir = host.panelDirectoryText();
    return "the panel directory " + (dir.empty() ? std::string("(none)") : quote(dir)) +
           " holds none of the " + std::to_string(files.size()) +
           " layout files the library names (" + names +
           "): its panels have no controls. Is the panel directory the right one?";
}

// data is read as text only for type 0. For other types nothing says what it points to, so only
// the type is named.
std::string hostCallText(const void* data, int type) {
    if (type == zarn_type::command) {
        return data ? quote(static_cast<const char*>(data), quotedLimit)
                    : "a command with a null text";
    }
    return type == zarn_type::handBack ? "a hand-back (type 5)"
                                       : "a call with type " + std::to_string(type);
}

bool PanelIdLess::operator()(const std::string& a, const std::string& b) const {
    auto x = parsePlainDecimal(a), y = parsePlainDecimal(b);
    // Two plain numbers are ordered by value, so panel "9" comes before "10", where the order of
    // texts would put it after.
    if (x && y && *x != *y) {
        return *x < *y;
    }
    return a < b;
}

// A property that was never set reads as an empty text, the same as one set to nothing.
std::string ControlState::property(std::string_view name) const {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
}

// The index is used only while it covers as many controls as the panel has; after controls were
// added or removed, the search walks the list instead. The count is the only sign, so code that
// changes ids in place has to call indexControls itself.
ControlState* PanelState::find(std::string_view control) {
    if (indexedControls != controls.size()) {
        for (auto& c : controls) {
            if (c.id == control) {
                return &c;
            }
        }
        return nullptr;
    }
    // The index works with positions; the function passed along tells it which id stands at a
    // position.
    const std::uint32_t at = controlIndex.find(
        control, [this](std::uint32_t i) -> std::string_view { return controls[i].id; });
    return at == IdIndex::none ? nullptr : &controls[at];
}

// The cast is harmless because the other find changes nothing in the panel.
const ControlState* PanelState::find(std::string_view control) const {
    return const_cast<PanelState*>(this)->find(control);
}

// Call it once the controls are complete. It stores positions and not pointers, so the index still
// fits after the panel is moved, as panelCommand does with a freshly built one.
void PanelState::indexControls() {
    controlIndex.clear();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controlIndex.add(static_cast<std::uint32_t>(i),
                         [this](std::uint32_t at) -> std::string_view { return controls[at].id; });
    }
    indexedControls = controls.size();
}

// panelDirectoryText_ is made from panelDirectory_, so the class has to declare the directory
// before the text: members are initialized in the order of their declaration.
EmulatedHost::EmulatedHost(Facility facility, std::filesystem::path panelDirectory,
                           TrafficLog& traffic)
    : facility_(std::move(facility)), panelDirectory_(absoluteDirectory(panelDirectory)),
      panelDirectoryText_(panelhost::panelDirectoryText(panelDirectory_)), traffic_(traffic) {
    // Links are resolved once here for the comparison in findLayoutPlace. Without a directory, or
    // when it cannot be resolved, canonicalDirectory_ stays unset and that comparison is left out.
    if (!panelDirectory_.empty()) {
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(panelDirectory_, ec);
        if (!ec) {
            canonicalDirectory_ = std::move(canonical);
        }
    }
    // Recorded times follow the emulated clock, scaled by 1000, and not the machine's. The
    // recorder is given this object's address as clock argument and as sink, so the host has to
    // stay where it was built.
    recorder_.setClock(
        [](const void* host) {
            return static_cast<const EmulatedHost*>(host)->now() * std::int64_t{1000};
        },
        this);
    recorder_.setSink(this);
}

// ---- calls and accounting ------------------------------------------------------------------

void EmulatedHost::record(const CallRecord& record) {
    // A call's return is part of the call: the log shows the call, a capture both.
    if (record.call() == capture::Call::Return) {
        return;
    }
    // The recorder comes here while a call is being begun, and beginScriptCall picks the record up
    // from this pointer right afterwards.
    latestRecord_ = &record;
    traffic_.append(record);
    for (auto* o : observers_) {
        o->traffic(record);
    }
}

// Opens the scope that callbacks are judged against. The recorder is told of nested calls too, but
// call_, callSeq_ and the counters stay those of the outermost call.
void EmulatedHost::beginScriptCall(const ScriptCallInfo& call) {
    if (depth_ > 0 && callRecord_ != nullptr && callRecord_ != &keptCall_) {
        // A call inside the running one records over the recorder's record of its kind: the
        // running call keeps a copy of its own.
        keptCall_ = *callRecord_;
        // From here on the running call reads its own copy, so still deeper calls need no second
        // one. The copy has to be made before the recorder begins the nested call.
        callRecord_ = &keptCall_;
    }
    switch (call.kind) {
    case CallKind::Export:
        recorder_.beginLoad(call.panelDirectory, call.hostGiven);
        break;
    case CallKind::Event:
        recorder_.beginCall(call.data, call.type);
        break;
    case CallKind::Destruction:
        // On Windows the object goes through slot 0 with bit 0 set, as Visual C++'s delete does.
        recorder_.beginDestroy(ZARN_EXPLICIT_DELETING_DESTRUCTOR != 0, 1u);
        break;
    }
    // The depth is raised for nested scopes as well and endScriptCall lowers it, so the two have
    // to come in pairs.
    if (depth_++ > 0) {
        return; // a nested scope belongs to the running call
    }
    call_ = call;
    // The records are read now, while the call's data is certain to be there.
    watchReservedNumbers(call);
    callSeq_ = recorder_.lastSeq();
    // The latest record is taken only when its number is that of this call. Otherwise the pointer
    // stays null and callCause describes the call from its own data.
    callRecord_ =
        latestRecord_ != nullptr && latestRecord_->seq == callSeq_ ? latestRecord_ : nullptr;
    callsInCall_ = 0;
    asInCall_ = false;
    // Only these calls name the last command they made the script send.
    keepLastCommand_ = call.kind == CallKind::Event &&
                       ((call.type == zarn_type::handBack && call.data != nullptr) ||
                        mustSendNothing(call.type, call.data));
}

// Records the end of each scope, but makes the closing checks once, when the outermost call is
// over. They use call_, the call the commands were counted for.
void EmulatedHost::endScriptCall(const ScriptCallInfo& call, const void* result) {
    switch (call.kind) {
    case CallKind::Export:
        recorder_.endLoad(result != nullptr);
        break;
    case CallKind::Event:
        recorder_.endCall(call.type, static_cast<const char*>(result));
        break;
    case CallKind::Destruction:
        recorder_.endDestroy();
        break;
    }
    // The test for 0 keeps an end without a beginning from taking the depth below zero.
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    // A command that comes between calls must not be compared with the numbers of a call that is
    // over.
    reservedShown_[0] = reservedShown_[1] = {};
    // The call is named only when something is wrong with it.
    std::string cause;
    // Builds the text at its first use and gives the same string to further breaches of this call.
    auto named = [&]() -> const std::string& {
        if (cause.empty()) {
            cause = callCause();
        }
        return cause;
    };
    // The call has returned, so what the ledger still counts as owed is late; each missing
    // hand-back is a problem of its own.
    for (const auto& missing : ledger_.closeCall()) {
        report(Rule::HandBacks, missing, named(), callSeq_);
    }
    // At the end of the session every buffer still kept is looked at again.
    for (const auto& written : ledger_.writtenAfterGivenUp(call_.kind == CallKind::Destruction)) {
        report(Rule::ReplyOwnership, written, named(), callSeq_);
    }
    // When tornDown_ is set without asInCall_, "AS" came before the destruction and was reported
    // at that time, so it is not reported again as missing.
    if (call_.kind == CallKind::Destruction && !asInCall_ && !tornDown_) {
        report(Rule::Teardown, "the destruction sent no \"AS\"", named(), callSeq_);
    }
    if (call_.kind == CallKind::Event && callsInCall_ > 0 && call_.type == zarn_type::handBack &&
        call_.data != nullptr) {
        report(Rule::HandBackCalls,
               "the hand-back of the script's own reply made it call the host " +
                   std::to_string(callsInCall_) + " times (last command " +
                   quote(lastCommand_, quotedLimit) + ")",
               named(), callSeq_);
    }
    // Cannot overlap with the check above: that one needs type 5 with data, while type 5 is a
    // silent call only with null.
    if (call_.kind == CallKind::Event && callsInCall_ > 0 &&
        mustSendNothing(call_.type, call_.data)) {
        report(silentCallRule(call_.type, call_.data),
               "the call made the script call the host " + std::to_string(callsInCall_) +
                   " times (last command " + quote(lastCommand_, quotedLimit) +
                   "); it must send nothing",
               named(), callSeq_);
    }
}

// Prepares a trap for receiveCommand: the host puts known numbers into the reserved bytes, and one
// that turns up in a command shows that the script read them. An entry whose number is null is not
// looked for.
void EmulatedHost::watchReservedNumbers(const ScriptCallInfo& call) {
    reservedShown_[0] = reservedShown_[1] = {};
    if (call.kind != CallKind::Event || call.data == nullptr) {
        return;
    }
    // Only a record of the host's own, whose texts do not hold the numbers themselves.
    if (call.type == zarn_type::revertive) {
        // The type code alone decides which record data is read as.
        const auto* r = static_cast<const revertive_record*>(call.data);
        const char* text = revertiveText(r);
        if (r->reserved0 == reservedRevertiveWords[0] && !holds(text, revertiveReserved[0])) {
            reservedShown_[0] = {revertiveReserved[0].c_str(),
                                 "bytes 4 to 7 of the revertive record"};
        }
        if (r->reserved1 == reservedRevertiveWords[1] && !holds(text, revertiveReserved[1])) {
            reservedShown_[1] = {revertiveReserved[1].c_str(),
                                 "bytes 12 to 15 of the revertive record"};
        }
    } else if (call.type == zarn_type::button) {
        const auto* b = static_cast<const button_record*>(call.data);
        std::int32_t words[2];
        // The reserved field is raw bytes, so they are copied into integers instead of being read
        // through a cast pointer, which could break alignment and aliasing rules.
        std::memcpy(words, b->reserved, sizeof words);
        // A button record may come without a split command; head and value are then null, and
        // holds takes null as holding nothing.
        const char* head = b->command != nullptr ? b->command->head : nullptr;
        const char* value = b->command != nullptr ? b->command->value : nullptr;
        for (int i = 0; i < 2; ++i) {
            const std::string& n = buttonReserved[i];
            if (words[i] == reservedButtonWords[i] && !holds(b->panel, n) &&
                !holds(b->control, n) && !holds(head, n) && !holds(value, n)) {
                reservedShown_[i] = {n.c_str(), i == 0 ? "bytes 0 to 3 of the button record"
                                                       : "bytes 4 to 7 of the button record"};
            }
        }
    }
}

// Empty between calls, when call_ still describes the last one and must not be blamed.
std::string EmulatedHost::cause() const {
    return depth_ > 0 ? callCause() : std::string();
}

std::string EmulatedHost::callCause() const {
    if (call_.kind != CallKind::Event) {
        // The qualifier is needed: inside the class the plain name would find this method and not
        // the free function.
        return panelhost::callCause(call_);
    }
    // The event's words come from its record: the data it carried was read as the call began.
    return callRecord_ != nullptr ? trafficText(*callRecord_) : describeCall(call_);
}

// Blames the running call. The command handlers use report directly, with the command's text as
// the cause.
void EmulatedHost::breach(Rule rule, const std::string& message) {
    report(rule, message, cause(), callSeq_);
}

// A problem found while deferring_ is set is only put aside, neither counted nor shown.
// reportDeferred sends it through here again with the flag off, and only then does it count.
void EmulatedHost::report(Rule rule, const std::string& message, std::string_view cause,
                          std::uint64_t trafficSeq) {
    Problem problem{rule, ruleSeverity(rule), message, std::string(cause), trafficSeq};
    if (deferring_) {
        deferred_.push_back(std::move(problem));
        return;
    }
    (problem.severity == Severity::Error ? counts_.errors : counts_.warnings)++;
    problems_.push_back(std::move(problem));
    // With 10001 problems the list holds the last 10000, while the counts still add up to 10001.
    while (problems_.size() > problemsKept) {
        problems_.pop_front();
    }
    for (auto* o : observers_) {
        o->problem(problems_.back());
    }
}

// Null and an observer already in the list are ignored, so nobody is told of a change twice.
void EmulatedHost::addObserver(StateObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

// Removing an observer that is not in the list does nothing. The loops that notify walk observers_
// itself, so an observer must not add or remove one from inside a notification.
void EmulatedHost::removeObserver(StateObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Whatever the script calls with, the host judges when and after what it came.
void EmulatedHost::judgeCall(const void* data, int type) {
    // Counts calls of whatever type; endScriptCall reads the sum to find calls that should have
    // been silent.
    ++callsInCall_;
    if (depth_ == 0) {
        breach(Rule::Threads, hostCallText(data, type) +
                                  " came while no call into the script was running (not inside "
                                  "an event, the construction or the destruction)");
    }
    // tornDown_ is set only when "AS" is answered, after this check, so the first "AS" passes and
    // a second one is reported.
    if (tornDown_) {
        breach(Rule::Teardown, hostCallText(data, type) + " came after \"AS\"");
    }
}

// The script's way into the host. Only a command can bring a reply; a hand-back, an unknown type
// and a failure inside the host all return null.
char* EmulatedHost::callback(void* data, int type) {
    RunningSide side(Side::Host);
    // Nothing may unwind into the script's frames.
    try {
        if (type == zarn_type::command) {
            return receiveCommand(static_cast<const char*>(data));
        }
        if (type == zarn_type::handBack) {
            receiveHandBack(static_cast<const char*>(data));
            return nullptr;
        }
        // Other types are recorded before they are reported, so that the problem carries the
        // number of their own record.
        judgeCall(data, type);
        recorder_.otherCall(type, data, nullptr, recorder_.now());
        report(Rule::Commands,
               "the script called the host with type " + std::to_string(type) +
                   "; the host takes 0 and 5 only",
               cause(), recorder_.lastSeq());
    } catch (const std::exception& e) {
        // The failure may have come in the middle of a command. With the flag left on, this report
        // and those after it would be put aside instead of shown.
        deferring_ = false;
        report(Rule::HostFailure, std::string("the host failed on a call: ") + e.what(),
               commandInProgress_);
    } catch (...) {
        deferring_ = false;
        report(Rule::HostFailure, "the host failed on a call", commandInProgress_);
    }
    // Cleared so that a later failure is not blamed on this command.
    commandInProgress_ = {};
    return nullptr;
}

// The order is fixed: judge the moment, settle what is owed, parse, answer, let answers_ change
// the reply, issue it, record, report. Reporting comes last because the sequence number exists
// only once the command is recorded, and the record needs the reply.
char* EmulatedHost::receiveCommand(const char* data) {
    const std::int64_t start = recorder_.now();
    // There is nothing to parse or answer, so the call is only judged, recorded and reported at
    // once.
    if (!data) {
        judgeCall(data, zarn_type::command);
        recorder_.command(nullptr, nullptr, start);
        report(Rule::Commands, "a command (type 0) with a null text", cause(), recorder_.lastSeq());
        return nullptr;
    }
    const std::string_view text(data);
    commandInProgress_ = text;
    if (keepLastCommand_) {
        // The text belongs to the script, while endScriptCall quotes it after the command has
        // returned; hence the copy, made only for calls that may need it.
        lastCommand_.assign(text);
    }
    ++commands_;
    deferring_ = true;
    judgeCall(data, zarn_type::command);
    if (text.size() > largeTextBytes) {
        breach(Rule::LargeText,
               "a command text of " + std::to_string(text.size()) + " bytes, over 64 KiB");
    }
    // Earlier replies are due back before this command, so the ledger is asked before it issues
    // the new reply.
    for (const auto& missing : ledger_.nextCommand()) {
        breach(Rule::HandBacks, missing);
    }
    for (const auto& written : ledger_.writtenAfterGivenUp()) {
        breach(Rule::ReplyOwnership, written);
    }
    for (const ReservedNumber& reserved : reservedShown_) {
        if (reserved.number != nullptr && text.find(reserved.number) != std::string_view::npos) {
            breach(Rule::ReservedFields, std::string("the command carries ") + reserved.number +
                                             ", which stands in " + reserved.bytes +
                                             " of the call, bytes the host keeps for itself: "
                                             "the script read them");
        }
    }
    Answer a;
    std::string why;
    const auto parsed = parseHostCommand(text, why);
    // A malformed command has no row, yet the ledger still needs a reply rule, which is then taken
    // from the raw text.
    const ReplyRule rule = parsed ? parsed->row().reply : replyRuleOfText(text);
    if (!parsed) {
        report(Rule::Commands, "malformed command: " + why, text);
    } else {
        // "AS" outside any call is not reported here, since judgeCall has already done so under
        // Threads.
        if (parsed->word() == Word::AS) {
            asInCall_ = true;
            if (depth_ > 0 && call_.kind != CallKind::Destruction) {
                breach(Rule::Teardown, "\"AS\" was sent outside the destruction");
            }
        }
        // The state changes first, so an observer told of the command sees the host as the command
        // left it.
        a = answer(*parsed, text);
        for (auto* o : observers_) {
            o->command(*parsed);
        }
    }
    // The override is given the host's own reply and may keep or replace it, also for a malformed
    // command, whose own reply is null.
    if (answers_ != nullptr) {
        a.reply = answers_->answer(std::string(text), rule, std::move(a.reply));
    }
    // Done after the override, since what counts is the number the script really receives. The
    // reply "12 0" gives 12; a first field that is not a plain number counts as 0.
    if (parsed && parsed->word() == Word::SD) {
        // The number the script is to use: the reply's first field, or 0 without a reply.
        if (a.reply) {
            namedDevices_.insert(static_cast<int>(
                parsePlainDecimal(a.reply->substr(0, a.reply->find(' '))).value_or(0)));
        } else {
            // From now on judgeDevice accepts device 0, the number left to a script whose look-up
            // brought nothing.
            lookupFailed_ = true;
        }
    }
    deferring_ = false;
    // a.reply ends with this function, so the script gets the buffer the ledger hands out.
    char* reply = ledger_.issue(text, rule, a.reply);
    recorder_.command(data, reply, start);
    if (!deferred_.empty()) {
        reportDeferred(recorder_.lastSeq());
    }
    commandInProgress_ = {};
    return reply;
}

// Gives the waiting problems the command's number in place of the one they were made with. The
// list is moved out and cleared first, so that nothing added meanwhile disturbs the loop.
void EmulatedHost::reportDeferred(std::uint64_t seq) {
    auto found = std::move(deferred_);
    deferred_.clear();
    for (auto& p : found) {
        report(p.rule, p.message, p.cause, seq);
    }
}

// Recorded before the ledger looks at it, so that problems can name this hand-back. Buffers given
// up earlier are checked before the ledger takes this one.
void EmulatedHost::receiveHandBack(const char* data) {
    judgeCall(data, zarn_type::handBack);
    recorder_.handBack(data);
    for (const auto& written : ledger_.writtenAfterGivenUp()) {
        report(Rule::ReplyOwnership, written, cause(), recorder_.lastSeq());
    }
    auto h = ledger_.handBack(data);
    if (h.violation) {
        report(Rule::HandBacks, *h.violation, cause(), recorder_.lastSeq());
    }
}

// ---- commands ------------------------------------------------------------------------------

EmulatedHost::Answer EmulatedHost::answer(const HostCommand& c, std::string_view text) {
    // The handlers act on the parsed command; the raw text goes along as the cause of the problems
    // they report.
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
        // From here on judgeCall reports whatever else the script sends.
        tornDown_ = true;
        return {};
    }
    return {};
}

// Turns a file field into a path inside the panel directory, or into a refusal. With the directory
// "/panels", the fields "/panels/a/x" and "a/./x" both give "a/x", while "../x" is refused.
EmulatedHost::LayoutPlace EmulatedHost::findLayoutPlace(std::string_view field) const {
    namespace fs = std::filesystem;
    std::string_view rel = field;
    // The character after the prefix must be a slash; otherwise "/panels2/x" would pass as a file
    // of "/panels".
    if (!panelDirectoryText_.empty() && field.size() > panelDirectoryText_.size() &&
        field.compare(0, panelDirectoryText_.size(), panelDirectoryText_) == 0 &&
        field[panelDirectoryText_.size()] == '/') {
        rel = field.substr(panelDirectoryText_.size() + 1);
        // Further slashes go too, since the rest would otherwise look like an absolute path. If
        // only slashes are left, the result is empty and is refused below.
        rel.remove_prefix(std::min(rel.size(), rel.find_first_not_of('/')));
    }
    fs::path r = fs::path(std::string(rel)).lexically_normal();
    // On Windows "C:x" and "/x" are not absolute, yet joining them to the directory would replace
    // part of it, so any root is refused. After normalizing, a path that leads out begins with
    // "..".
    bool escapes = r.empty() || r.is_absolute() || r.has_root_name() || r.has_root_directory() ||
                   (!r.empty() && *r.begin() == "..");
    // The text alone does not show links: a link inside the directory can point elsewhere, so the
    // resolved path is compared with the resolved directory.
    if (!escapes && canonicalDirectory_) {
        std::error_code ec;
        fs::path full = fs::weakly_canonical(panelDirectory_ / r, ec);
        if (!ec) {
            fs::path inside = full.lexically_relative(*canonicalDirectory_);
            escapes = inside.empty() || *inside.begin() == "..";
        }
    }
    LayoutPlace place;
    if (escapes) {
        place.why = "the layout file '" + std::string(field) +
                    "' would lead outside the panel directory '" + panelDirectoryText_ +
                    "'; refused";
        return place;
    }
    place.path = panelDirectory_ / r;
    // The normalized relative name is the key for panels and layouts, so different spellings of
    // one file meet in one entry.
    place.file = place.path->lexically_relative(panelDirectory_).generic_string();
    return place;
}

// Keyed by the field just as the script wrote it, so that a repeated command need not resolve the
// path again.
const EmulatedHost::LayoutPlace& EmulatedHost::layoutPlace(std::string_view field) {
    auto it = layoutPlaces_.find(field);
    if (it != layoutPlaces_.end()) {
        return it->second;
    }
    // Past the bound (a script that names file after file) the places are found again each time.
    if (layoutPlaces_.size() >= layoutFilesKept) {
        // One slot is shared by all results past the bound, so a reference returned from here
        // holds only until the next such call.
        static thread_local LayoutPlace unkept;
        unkept = findLayoutPlace(field);
        return unkept;
    }
    return layoutPlaces_.emplace(std::string(field), findLayoutPlace(field)).first->second;
}

// Needs a place that has a path. A failed load is kept like a good one, so within the bound a file
// that was missing at first stays missing for this host.
const EmulatedHost::ReadLayout& EmulatedHost::readLayout(const LayoutPlace& place) {
    auto it = readLayouts_.find(place.file);
    if (it != readLayouts_.end()) {
        return it->second;
    }
    ReadLayout read;
    read.layout = loadLayout(*place.path, read.why);
    if (layoutFiles_.size() < layoutFilesKept || layoutFiles_.count(place.file) > 0) {
        // Once loaded, a file stays marked as found; panelDirectoryWarning reads these marks.
        layoutFiles_[place.file] = layoutFiles_[place.file] || read.layout.has_value();
    }
    if (readLayouts_.size() >= layoutFilesKept) {
        static thread_local ReadLayout unkept;
        unkept = std::move(read);
        return unkept;
    }
    return readLayouts_.emplace(place.file, std::move(read)).first->second;
}

// PS and PI both build the panel when it is new or names another file, and only PS shows it. PR
// hides it.
EmulatedHost::Answer EmulatedHost::panelCommand(const HostCommand& c, std::string_view text) {
    const std::string_view id = c.panel();
    if (id.empty()) {
        report(Rule::Commands, "an empty panel id", text);
        return {};
    }
    if (c.word() == Word::PR) {
        PanelState* panel = panelNamed(id);
        if (!panel) {
            report(Rule::Addressing,
                   "removal of panel '" + std::string(id) + "', which was never prepared", text);
            return {};
        }
        // The panel and the values of its controls are kept, so a later PS with the same file
        // brings them back as they were.
        panel->shown = false;
        for (auto* o : observers_) {
            o->panelChanged(panel->id);
        }
        return {"OK"};
    }

    const LayoutPlace& place = layoutPlace(c.text(Field::File));
    if (!place.path) {
        report(Rule::Layout, place.why, text);
        return {};
    }
    PanelState* panel = panelNamed(id);
    // With the same file nothing is reloaded, and the controls keep what commands have set on
    // them.
    if (!panel || panel->file != place.file) {
        const ReadLayout& read = readLayout(place);
        if (!read.layout) {
            report(Rule::Layout, "panel '" + std::string(id) + "' has no layout: " + read.why,
                   text);
            return {};
        }
        const Layout& layout = *read.layout;
        // Built aside and put in place only when complete; a layout that cannot be loaded has
        // returned before this, leaving the old panel untouched.
        PanelState fresh;
        fresh.id = std::string(id);
        fresh.file = place.file;
        fresh.title = layout.title;
        fresh.sheets = layout.sheets;
        fresh.controls.reserve(layout.controls.size());
        for (const auto& lc : layout.controls) {
            ControlState cs;
            cs.id = lc.id;
            cs.kind = lc.kind;
            cs.section = lc.section;
            cs.label = lc.label;
            if (!lc.text.empty()) {
                cs.properties["text"] = lc.text;
            }
            fresh.controls.push_back(std::move(cs));
        }
        fresh.indexControls();
        // A change of file does not hide a panel that is on show.
        fresh.shown = panel && panel->shown;
        if (panel) {
            *panel = std::move(fresh);
        } else {
            // panelList_ keeps the element's address, so the map must not move its elements. That
            // is also why an existing panel is assigned in place above: its list and index entries
            // remain right.
            panel = &(panels_[fresh.id] = std::move(fresh));
            panelList_.push_back(panel);
            panelIndex_.add(
                static_cast<std::uint32_t>(panelList_.size() - 1),
                [this](std::uint32_t at) -> std::string_view { return panelList_[at]->id; });
        }
    }
    if (c.word() == Word::PS) {
        panel->shown = true;
    }
    // Observers are told even when a repeated PS or PI has changed nothing.
    for (auto* o : observers_) {
        o->panelChanged(panel->id);
    }
    return {"OK"};
}

// Searches panelList_ through the index and not the map, so a new panel has to be entered in all
// three.
PanelState* EmulatedHost::panelNamed(std::string_view id) {
    const std::uint32_t at = panelIndex_.find(
        id, [this](std::uint32_t i) -> std::string_view { return panelList_[i]->id; });
    return at == IdIndex::none ? nullptr : panelList_[at];
}

const PanelState* EmulatedHost::findPanel(std::string_view id) const {
    return const_cast<EmulatedHost*>(this)->panelNamed(id);
}

// Null means that the problem is already reported; the caller only has to stop.
PanelState* EmulatedHost::panelFor(std::string_view id, std::string_view text) {
    PanelState* panel = panelNamed(id);
    if (!panel) {
        report(Rule::Addressing, "panel '" + std::string(id) + "' was never prepared", text);
    }
    return panel;
}

// Changes the selection without a command, so a wrong name or index is ignored and not reported.
// With three entries, -1 to 2 are accepted, and -1 selects nothing.
void EmulatedHost::selectEntry(std::string_view panel, std::string_view control, int index) {
    PanelState* p = panelNamed(panel);
    ControlState* c = p ? p->find(control) : nullptr;
    if (!c || index < -1 || index >= static_cast<int>(c->entries.size())) {
        return;
    }
    c->selected = index;
    for (auto* o : observers_) {
        o->controlChanged(p->id, c->id);
    }
}

EmulatedHost::Answer EmulatedHost::controlCommand(const HostCommand& c, std::string_view text) {
    if (c.word() == Word::XI) {
        PanelState* panel = panelFor(c.panel(), text);
        if (!panel) {
            return {};
        }
        const std::string_view filter = c.text(Field::Filter);
        std::string ids;
        for (const auto& control : panel->controls) {
            // A prefix match: the filter "b" picks "b1" and "b2" but not "cb", and an empty filter
            // picks every control. The ids come in the layout's order, joined as "b1,b2".
            if (std::string_view(control.id).substr(0, filter.size()) == filter) {
                ids += (ids.empty() ? "" : ",") + control.id;
            }
        }
        // No match gives a null reply and not an empty text.
        if (ids.empty()) {
            return {};
        }
        return {ids};
    }

    PanelState* panel = panelFor(c.panel(), text);
    if (!panel) {
        return {};
    }
    ControlState* control = panel->find(c.control());
    if (!control) {
        report(Rule::Addressing,
               "no control '" + std::string(c.control()) + "' on panel '" + panel->id + "' (" +
                   panel->file + ")",
               text);
        return {};
    }

    if (c.word() == Word::TG) {
        const std::string_view property = c.text(Field::Property);
        // enabled and selected are kept outside the property map, so their values are worked out
        // here; a selection is given as the entry's text and not its index.
        auto value = [&](std::string_view p) -> std::string {
            if (p == "enabled") {
                return control->enabled ? "1" : "0";
            }
            if (p == "selected") {
                return control->selected >= 0 ? control->entries[control->selected] : "";
            }
            return control->property(p);
        };
        // Begins with enabled and adds one "name=value" line for each stored property.
        if (property == "all") {
            std::string all = "enabled=" + value("enabled");
            for (const auto& [k, v] : control->properties) {
                all += "\n" + k + "=" + v;
            }
            return {all};
        }
        // A property that was never set still gets a reply, its name with nothing after the equals
        // sign.
        return {std::string(property) + "=" + value(property)};
    }

    if (c.word() == Word::CE || c.word() == Word::CD) {
        control->enabled = c.word() == Word::CE;
    } else {
        const std::string_view t = c.setting();
        // Only the first equals sign divides, so "text=a=b" sets text to "a=b".
        const auto eq = t.find('=');
        if (t == "clear") {
            control->entries.clear();
            // The old index would point into an empty list.
            control->selected = -1;
        } else if (eq == std::string_view::npos) {
            report(Rule::Addressing, "unknown bare text " + quote(t) + " for a control", text);
            return {};
        } else {
            const std::string_view property = t.substr(0, eq), value = t.substr(eq + 1);
            if (property == "add") {
                // Reported, but the entry is added all the same.
                if (control->kind != ControlKind::List) {
                    report(Rule::Addressing,
                           "an entry added to '" + control->id + "', which is no list", text);
                }
                control->entries.emplace_back(value);
            } else if (property == "selected") {
                if (value == "none") {
                    control->selected = -1;
                } else {
                    // Of several entries with the same text, the first is selected.
                    auto it = std::find(control->entries.begin(), control->entries.end(), value);
                    if (it == control->entries.end()) {
                        report(Rule::Addressing,
                               "no entry " + quote(value) + " to select in '" + control->id + "'",
                               text);
                        // The early returns in this branch skip the notification at the end,
                        // because the control has not changed.
                        return {};
                    }
                    control->selected = static_cast<int>(it - control->entries.begin());
                }
            } else if (property.empty()) {
                report(Rule::Addressing, "a property with an empty name", text);
                return {};
            } else if (auto it = control->properties.find(property);
                       it != control->properties.end()) {
                it->second.assign(value);
            } else {
                control->properties.emplace(property, value);
            }
        }
    }
    for (auto* o : observers_) {
        o->controlChanged(panel->id, control->id);
    }
    return {};
}

EmulatedHost::Answer EmulatedHost::deviceCommand(const HostCommand& c, std::string_view text) {
    if (c.word() == Word::SD) {
        const std::string name(c.text(Field::Name));
        const Device* d = facility_.findByName(name);
        if (!d) {
            report(Rule::Addressing, "no device named " + quote(name), text);
            return {};
        }
        // In the built-in facility "CTA SDI Router" gives "7 0". receiveCommand reads the first
        // field back as the device number.
        return {std::to_string(d->number) + " 0"};
    }
    const Device* d = facility_.findByNumber(c.device());
    const std::string* name = d ? d->name_of(static_cast<int>(c.number(Field::Database)),
                                             static_cast<int>(c.number(Field::Index)))
                                : nullptr;
    // An unknown device number or a missing name ends here with a null reply and is not reported
    // as a problem.
    if (!name) {
        return {};
    }
    return {*name};
}

// Checks where the script got the number from and not whether the device exists, which slotCommand
// checks for itself. Numbers given by SD stay good for the rest of the session.
void EmulatedHost::judgeDevice(const HostCommand& c, std::string_view text) {
    const int device = c.device();
    if (namedDevices_.count(device) > 0 || (device == 0 && lookupFailed_)) {
        return;
    }
    std::string named;
    for (int n : namedDevices_) {
        named += (named.empty() ? "" : ", ") + std::to_string(n);
    }
    report(
        Rule::Devices,
        std::string(c.wordText()) + " names device " + std::to_string(device) +
            ", which no SD reply gave (" +
            (named.empty() ? std::string("no SD was answered") : "the SD replies gave " + named) +
            ")",
        text);
}

// Both ends belong to a range. Ranges may overlap, so the first hit settles it.
bool EmulatedHost::registered(int device, int slot) const {
    for (const auto& r : registrations_) {
        if (r.device == device && slot >= r.first && slot <= r.last) {
            return true;
        }
    }
    return false;
}

// The queue is a ring whose places are used again with the storage of their texts, so a steady
// flow of revertives needs few allocations.
void EmulatedHost::queueRevertive(int device, int slot, const std::string& text) {
    if (queueSize_ == queue_.size()) {
        // Full: the ring doubles, its entries moved so that the oldest stands first again.
        std::rotate(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueOldest_),
                    queue_.end());
        // Example: 16 full places with the oldest at 5. After the turn it stands at 0, the ring
        // grows to 32, and the new entry goes to place 16. Growing without the turn would open a
        // gap between the wrapped parts.
        queueOldest_ = 0;
        queue_.resize(queue_.empty() ? 16 : queue_.size() * 2);
    }
    std::size_t at = queueOldest_ + queueSize_;
    // The sum is less than twice the size, so one subtraction wraps it: in a ring of 16 with the
    // oldest at 14 and 3 waiting, 17 becomes 1.
    QueuedRevertive& r = queue_[at < queue_.size() ? at : at - queue_.size()];
    r.device = device;
    r.slot = slot;
    r.text.assign(text);
    ++queueSize_;
}

// Returns false only for an unknown device. A slot not set before is created, and the script's own
// write comes back to it as a revertive when it has registered the slot.
bool EmulatedHost::storeSlot(int device, int slot, std::string_view text) {
    Device* d = facility_.findByNumber(device);
    if (!d) {
        return false;
    }
    std::string& stored = d->slots[slot];
    stored.assign(text);
    for (auto* o : observers_) {
        o->slotChanged(device, slot);
    }
    if (registered(device, slot)) {
        queueRevertive(device, slot, stored);
    }
    return true;
}

// Only the start moves on; the place keeps its text storage for a later revertive. An empty queue
// is left alone.
void EmulatedHost::dropOldestOwedRevertive() {
    if (queueSize_ > 0) {
        queueOldest_ = queueOldest_ + 1 == queue_.size() ? 0 : queueOldest_ + 1;
        --queueSize_;
    }
}

std::optional<QueuedRevertive> EmulatedHost::takeOwedRevertive() {
    const QueuedRevertive* oldest = oldestOwedRevertive();
    if (oldest == nullptr) {
        return std::nullopt;
    }
    // Copied before the place is given up, since the next revertive queued may overwrite it.
    QueuedRevertive r = *oldest;
    dropOldestOwedRevertive();
    return r;
}

// Takes out the oldest waiting revertive of this slot, wherever it stands, and returns false when
// there is none.
bool EmulatedHost::takeOwedRevertive(int device, int slot) {
    for (std::size_t i = 0; i < queueSize_; ++i) {
        const std::size_t at = (queueOldest_ + i) % queue_.size();
        if (queue_[at].device == device && queue_[at].slot == slot) {
            // The newer ones move up one place, keeping their order.
            for (std::size_t j = i; j + 1 < queueSize_; ++j) {
                std::swap(queue_[(queueOldest_ + j) % queue_.size()],
                          queue_[(queueOldest_ + j + 1) % queue_.size()]);
            }
            // The swaps have carried the taken entry to the end, so shortening the queue by one
            // removes it.
            --queueSize_;
            return true;
        }
    }
    return false;
}

// Drops from the old end, so the newest ones stay; keep 0 empties the queue.
void EmulatedHost::dropOwedRevertives(std::size_t keep) {
    while (queueSize_ > keep) {
        dropOldestOwedRevertive();
    }
}

// Revertives already queued for the device are left in the queue.
void EmulatedHost::dropRegistrations(int device) {
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& r) { return r.device == device; }),
                         registrations_.end());
}

EmulatedHost::Answer EmulatedHost::slotCommand(const HostCommand& c, std::string_view text) {
    const int device = c.device();
    const Device* d = facility_.findByNumber(device);
    const bool known = d != nullptr;
    // IU returns before the device is judged, so giving up the ranges of an unknown device is not
    // reported.
    if (c.word() == Word::IU) {
        dropRegistrations(device);
        return {};
    }
    // Two separate questions: whether an SD reply gave the number, and whether the facility has
    // the device. One command can fail both.
    judgeDevice(c, text);
    if (!known) {
        report(Rule::Addressing, "no device number " + std::to_string(device), text);
    }
    if (c.word() == Word::IW) {
        const int slot = c.slot();
        // The breach is reported, but the write below still takes place.
        if (!registered(device, slot)) {
            report(Rule::WriteRanges,
                   "a write to slot " + std::to_string(slot) + " of device " +
                       std::to_string(device) + ", outside every range the script registered",
                   text);
        }
        if (known) {
            storeSlot(device, slot, c.text(Field::Value));
        }
        return {};
    }
    const int first = c.first(), last = c.last();
    // Both ends count, so equal numbers mean one slot and only a reversed pair is empty.
    if (first > last) {
        report(Rule::Addressing,
               "an empty slot range " + std::to_string(first) + " to " + std::to_string(last),
               text);
        return {};
    }
    if (c.word() == Word::IR) {
        if (!c.has(Field::Option)) {
            // Without ADD a registration replaces the device's earlier ones.
            dropRegistrations(device);
        }
        // Registering queues nothing by itself; values come with a poll or with a later change of
        // a slot.
        registrations_.push_back({device, first, last});
        return {};
    }
    // IP: one revertive per registered slot of the range, in slot order.
    auto& spans = spans_;
    // The member is used again so that its storage lasts from poll to poll.
    spans.clear();
    for (const auto& r : registrations_) {
        // Keeps the part of the registration inside the poll: 1 to 10 registered and 5 to 20
        // polled gives 5 to 10.
        if (r.device == device && r.last >= first && r.first <= last) {
            spans.emplace_back(std::max(r.first, first), std::min(r.last, last));
        }
    }
    // An unknown device has already been reported above, so it is not reported a second time here.
    if (spans.empty() && known) {
        report(Rule::PollRanges,
               "a poll of slots " + std::to_string(first) + " to " + std::to_string(last) +
                   " of device " + std::to_string(device) + ", none of which the script registered",
               text);
        return {};
    }
    // Sorting and next together queue an overlapped slot once: for 1 to 5 and 3 to 8, the first
    // span queues 1 to 5 and sets next to 6, and the second queues 6 to 8.
    std::sort(spans.begin(), spans.end());
    long long queued = 0, next = first;
    for (const auto& [from, to] : spans) {
        for (long long slot = std::max(from, next); slot <= to; ++slot) {
            // The first 65536 revertives are queued and stay; the next one ends the poll.
            if (++queued > maxRevertivesPerPoll) {
                report(Rule::Limits,
                       "a poll of more than " + std::to_string(maxRevertivesPerPoll) +
                           " registered slots; the rest is dropped",
                       text);
                return {};
            }
            // A slot that was never set is sent with an empty text.
            queueRevertive(device, static_cast<int>(slot), slotText(d, static_cast<int>(slot)));
        }
        next = std::max(next, to + 1);
    }
    return {};
}

EmulatedHost::Answer EmulatedHost::timerCommand(const HostCommand& c, std::string_view text) {
    const int id = static_cast<int>(c.number(Field::Timer));
    const long long period = c.number(Field::Period);
    if (period < 0) {
        report(Rule::Commands, "a negative timer period", text);
        return {};
    }
    if (period == 0) {
        // Period 0 stops the timer; stopping one that is not running is no problem.
        timers_.erase(id);
    } else {
        // Setting a running timer again starts its count afresh: at time 1000 a period of 250
        // makes it due at 1250. The new order number puts it behind others due at the same time.
        timers_[id] = {id, static_cast<int>(period), now_ + period, ++timerOrder_};
    }
    for (auto* o : observers_) {
        o->timersChanged();
    }
    return {};
}

// Empty when no timer runs. The time may lie in the past if the clock was moved beyond it.
std::optional<std::int64_t> EmulatedHost::nextTimerDue() const {
    std::optional<std::int64_t> due;
    for (const auto& [id, t] : timers_) {
        if (!due || t.nextDue < *due) {
            due = t.nextDue;
        }
    }
    return due;
}

// Gives one tick per call, the earliest due first and, at equal times, the timer set or ticked
// longest ago. To get all ticks up to a time, call it until it returns nothing.
std::optional<int> EmulatedHost::takeDueTick(std::int64_t until) {
    TimerState* best = nullptr;
    for (auto& [id, t] : timers_) {
        if (t.nextDue <= until && (!best || t.nextDue < best->nextDue ||
                                   (t.nextDue == best->nextDue && t.order < best->order))) {
            best = &t;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // The clock goes to the tick's time but never back. Late ticks are not made up: a timer due at
    // 1000 with period 500, taken when the clock is at 1300, is next due at 1800.
    now_ = std::max(now_, best->nextDue);
    best->nextDue = now_ + best->period;
    best->order = ++timerOrder_;
    return best->id;
}

// Fires no timer, so take the due ticks first if they are to come at their own times. An earlier
// time leaves the clock as it is.
void EmulatedHost::advanceClockTo(std::int64_t until) {
    now_ = std::max(now_, until);
}

} // namespace panelhost

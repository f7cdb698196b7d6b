/*
 * Turns the events of a capture, in order, into the lines of a scenario, and puts the calls left
 * out into words for its header. Each event becomes a step, a reason for leaving it out or
 * nothing, while the panel's commands also go to an emulated host kept alongside, whose timers,
 * lists and owed revertives tell what a run of the scenario will make by itself. Commands that
 * follow a step are held and written as its checks once the next step, a left-out call or the end
 * comes, so the writer must be finished after the last event.
 */
#include "to_scenario.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "capture_format.h"
#include "captured_call.h"
#include "emulated_host.h"
#include "host_command.h"
#include "host_link/zarn_client_callback.h"
#include "step_line.h"
#include "traffic_log.h"

namespace panelhost {
namespace {

using namespace capture;

// A scenario line cannot hold a line end.
bool fitsOnALine(const std::string& text) {
    return text.find_first_of("\n\r") == std::string::npos;
}

// A text of the capture as a note shows it: in double quotes, every byte outside printable
// ASCII written \xHH, cut when long.
std::string shown(const std::string& text) {
    // The cut comes before the escaping, so 80 counts bytes of the capture and no \xHH is split.
    Text t;
    t.bytes = text.substr(0, 80);
    std::string out;
    appendText(out, t);
    return text.size() > 80 ? out + "..." : out;
}

// Limits the notes and the listed left-out calls, each on its own. The counts go on past it, so of
// 250 calls left out 200 are listed and the header can still say that 50 more were.
constexpr std::size_t notesKept = 200;

// The scenario's host, asked what it makes by itself: it is given the calls the captured panel
// made, as the panel made them, and its clock is moved as the scenario moves it.
class ScenarioHost {
public:
    ScenarioHost(const Facility& facility, const std::string& panelDirectory)
        : traffic_(16), host_(facility, panelDirectory, traffic_) {}

    EmulatedHost& host() { return host_; }

    // The captured panel's directory, which the host's panel gets as its own.
    void setCapturedDirectory(const std::string& directory) {
        // The opening quote and the closing slash are part of the search text: "/p" is kept as
        // '/p/ with its quote, which is found in "PS '3' '/p/L.zarn_ui'" but not in a path under
        // /pool. With no directory it stays empty and nothing is replaced.
        if (!directory.empty()) {
            captured_ = "'" + directory + "/";
        }
    }
    const std::string& capturedDirectory() const { return captured_; }

    // Gives the host the calls the panel made during the host's call.
    void follow(const Event& e) {
        const CallRecord& call = e.call;
        auto info = ScriptCallInfo::load(host_.panelDirectoryText().c_str());
        // Declared outside the branch because info is made from its type and data, and has to be
        // usable until endScriptCall at the bottom.
        std::unique_ptr<CapturedCall> made;
        if (call.as<Destroy>() != nullptr || call.as<HandBack>() != nullptr) {
            return;
        } else if (call.as<Load>() == nullptr) {
            made = std::make_unique<CapturedCall>(call);
            info = ScriptCallInfo::callback(made->type(), made->data());
        }
        host_.beginScriptCall(info);
        // From the capture's reply ids to the pointers this host returned for the same commands; a
        // hand-back in the capture names an id, while the host needs its own pointer.
        std::map<std::int64_t, char*> replies;
        for (const CallRecord& l : e.calls) {
            if (const auto* c = l.as<Command>(); c != nullptr && !c->text.null) {
                // A copy of its own, as the callback takes a pointer to characters it may change
                // and the event must stay as it was read.
                std::string text = ownDirectory(c->text.bytes);
                char* reply = host_.callback(text.data(), zarn_type::command);
                // Kept only when both hosts answered with a text. A later hand-back of an id that
                // is not in the map is passed over.
                if (reply != nullptr && c->result == Result::Text) {
                    replies[c->id] = reply;
                }
            } else if (const auto* h = l.as<HandBack>()) {
                const auto it = h->ref == Ref::Id ? replies.find(h->id) : replies.end();
                if (it != replies.end()) {
                    host_.callback(it->second, zarn_type::handBack);
                    // Forgotten after the hand-back, so a second one of the same id does not give
                    // the host the same pointer again.
                    replies.erase(it);
                } else if (h->ref == Ref::Null) {
                    host_.callback(nullptr, zarn_type::handBack);
                }
            }
        }
        host_.endScriptCall(info, nullptr);
    }

private:
    std::string ownDirectory(const std::string& text) const {
        std::string out = text;
        // Needed for the loop below: an empty search text is found at every place, and each round
        // would insert the directory once more without end.
        if (captured_.empty()) {
            return out;
        }
        const std::string own = "'" + host_.panelDirectoryText() + "/";
        // The search goes on behind the text just put in. Were both directories the same, starting
        // at the same place again would find it forever.
        for (std::size_t at = out.find(captured_); at != std::string::npos;
             at = out.find(captured_, at + own.size())) {
            out.replace(at, captured_.size(), own);
        }
        return out;
    }

    // Must stay above host_: members are built in the order they are declared, and host_ is given
    // the log when it is built.
    TrafficLog traffic_;
    EmulatedHost host_;
    std::string captured_; // how a command names the captured panel directory
};

// Writes the scenario while it keeps the emulated host in step with it. clock_ is the scenario's
// time, and the host's clock is moved wherever clock_ is. A step opens the window, follow collects
// the panel's commands in sent_ while it is open, and flush writes them as checks and closes it.
// Commands outside a window still reach the host, but no step would make them happen, so they are
// not checked.
class Writer {
public:
    Writer(const std::string& file, std::ostream& text, ScenarioFromCapture& out,
           Facility& facility, const std::string& panelDirectory)
        : file_(file), text_(text), out_(out), facility_(facility), panelDirectory_(panelDirectory),
          scenario_(facility, panelDirectory) {}

    void event(const Event& e) {
        const CallRecord& call = e.call;
        switch (call.call()) {
        case Call::Load: {
            const Load& load = *call.as<Load>();
            if (!load.directory.null) {
                // Set before follow, because the start-up commands already name the captured
                // directory and have to reach the host with its own in place.
                scenario_.setCapturedDirectory(load.directory.bytes);
            }
            // These commands open the panels, fill the lists and register the slots. Without them
            // the host would know no control for a later press and owe no revertive.
            follow(e, false);
            line("# start-up: " + std::to_string(commandsOf(e)) +
                 " commands, not checked (a scenario's checks follow its steps)");
            break;
        }
        case Call::Revertive:
            revertive(e);
            break;
        case Call::Press:
            press(e);
            break;
        case Call::Parent:
            parent(e);
            break;
        case Call::Tick:
            tick(e);
            break;
        case Call::HandBack:
            // A scenario's parent step hands its reply back itself.
            if (call.as<HandBack>()->ref != Ref::Id) {
                leaveOut(call, "hand-back", "a hand-back of no reply of the panel's");
            }
            break;
        case Call::OtherType:
            leaveOut(call, "call of another type", "a call of a type that a scenario cannot make");
            // Followed although it is left out: what the panel did in the call can change timers,
            // lists and slots, and later events are judged by those.
            follow(e, false);
            break;
        case Call::Destroy:
            // The scenario's end destroys the panel, at the time the clock has reached.
            moveClockTo(call);
            break;
        // The panel's commands and the return are read from the event of the host's call they
        // belong to, so they write no line of their own.
        case Call::Return:
        case Call::Command:
            break;
        }
    }

    void finish() {
        // The last step has no step after it to write its checks, so they are written here, before
        // the note on revertives still owed at the end.
        flush();
        settle(nullptr);
        if (notesLeftOut_ > 0) {
            out_.notes.push_back(file_ + ": and " + std::to_string(notesLeftOut_) + " more notes");
        }
    }

private:
    EmulatedHost& host() { return scenario_.host(); }

    void revertive(const Event& e) {
        const CallRecord& call = e.call;
        const Revertive& r = *call.as<Revertive>();
        if (r.null) {
            leaveOut(call, "revertive", "a revertive with a null record");
            return;
        }
        // One the host owes comes by itself, after the step that made it owed, with the text the
        // slot holds; the first such text of a slot the scenario has not set is its facility's.
        if (host().takeOwedRevertive(r.device, r.slot)) {
            // Comes before follow, since the panel may write this very slot in answer, which would
            // mark it settled before the host's own text was taken.
            firstText(call, r);
            follow(e, true);
            return;
        }
        // A set step takes no negative device number; the reader would refuse the line as out of
        // range.
        if (r.device < 0) {
            leaveOut(call, "revertive",
                     "a revertive of device " + std::to_string(r.device) +
                         ", a number no scenario names");
            follow(e, false);
            return;
        }
        if (!fitsOnALine(r.text.bytes)) {
            leaveOut(call, "revertive", "a revertive with a line end in its text");
            follow(e, false);
            return;
        }
        // Marks the slot as the scenario's, so that a later revertive with its text is not put
        // into the facility as if the host had held it from the start.
        settled_.insert({r.device, r.slot});
        step(call, stepLine(setStep(r.device, r.slot, r.text.bytes)));
        // Comes after step, which drops whatever is still owed: stored earlier, this revertive
        // would be dropped and noted as one the capture lacks. Storing a registered slot makes the
        // host owe a revertive, and the captured one is taken for it at once.
        if (!host().storeSlot(r.device, r.slot, r.text.bytes)) {
            note(call, "a revertive of device " + std::to_string(r.device) +
                           ", which the scenario's facility does not have");
        } else if (!host().takeOwedRevertive(r.device, r.slot)) {
            note(call, "a revertive of a slot the panel did not register; the emulator's host "
                       "delivers none for it");
        }
        follow(e, true);
    }

    // The slot's text in the facility, from the first revertive the scenario's host makes of
    // it, unless the scenario or the panel gave the slot a text before.
    void firstText(const CallRecord& call, const Revertive& r) {
        // The insert fails when the slot already has a text from the scenario, the panel or an
        // earlier revertive; only the first one counts as the facility's.
        if (!settled_.insert({r.device, r.slot}).second) {
            return;
        }
        Device* device = facility_.findByNumber(r.device);
        if (device == nullptr || r.slot < 0) {
            return;
        }
        if (!fitsOnALine(r.text.bytes) && device->slots.count(r.slot) == 0) {
            note(call, "a slot text with a line end in it, which the facility keeps");
        }
        // emplace leaves a text the facility already has for the slot, so this only fills gaps.
        device->slots.emplace(r.slot, r.text.bytes);
    }

    void parent(const Event& e) {
        const CallRecord& call = e.call;
        const Text& text = call.as<Parent>()->text;
        if (text.null) {
            leaveOut(call, "parent command", "a parent command with a null text");
            return;
        }
        if (!fitsOnALine(text.bytes)) {
            leaveOut(call, "parent command", "a parent command with a line end in it");
            return;
        }
        step(call, stepLine(parentStep(text.bytes)));
        follow(e, true);
        // Set after step, whose flush clears reply_. The line waits there until the next flush
        // writes it behind the checks of the commands. Any result that is not a text becomes a
        // check for no reply, while an empty text is still a reply.
        const Return* returned = e.returned ? e.result.as<Return>() : nullptr;
        if (returned != nullptr && returned->result == Result::Text) {
            // An empty line stands for no check at all: a reply with a line end cannot be written,
            // and asking for none would be wrong.
            reply_ =
                fitsOnALine(returned->text.bytes) ? stepLine(replyStep(returned->text.bytes)) : "";
        } else {
            reply_ = stepLine(replyStep(std::nullopt));
        }
    }

    void press(const Event& e) {
        const CallRecord& call = e.call;
        const Press& p = *call.as<Press>();
        const PressCommand& c = p.command;
        // Besides the null texts this bounds subCount, which is the limit of the loop over c.sub
        // further down.
        if (p.null || p.panel.null || p.control.null || c.null || c.head.null || c.value.null ||
            c.subCount < 0 || c.subCount > PressCommand::maxSubs) {
            leaveOut(call, "press",
                     "a press whose record a scenario cannot make (a null text or record, "
                     "or an odd count of sub-fields)");
            follow(e, false);
            return;
        }
        // Looked up in the panels as the commands followed so far have left them. A panel the host
        // does not have gives a null control too, so both cases are left out in the same way.
        const PanelState* panel = host().findPanel(p.panel.bytes);
        const ControlState* control = panel != nullptr ? panel->find(p.control.bytes) : nullptr;
        if (control == nullptr) {
            leaveOut(call, "press",
                     "a press on control " + shown(p.control.bytes) + " of panel " +
                         shown(p.panel.bytes) + ", which the layouts in " + shown(panelDirectory_) +
                         " do not have",
                     true);
            follow(e, false);
            return;
        }
        std::string value;
        const bool list = control->kind == ControlKind::List;
        // A host reports a list choice as the entry's text after '=', and the panel reads only
        // that; the emulator's host writes "select" before it.
        const bool choice =
            c.subCount == 0 && c.hasValue && (c.head.bytes.empty() || c.head.bytes == "select");
        // Both heads give the same step: "" and "select" with the value "001 - A" become press 3 L
        // "001 - A".
        if (list && choice) {
            value = c.value.bytes;
            const auto& entries = control->entries;
            if (std::find(entries.begin(), entries.end(), value) == entries.end()) {
                leaveOut(call, "press",
                         "a choice of " + shown(value) +
                             ", an entry that the list of the "
                             "scenario's host does not hold");
                follow(e, false);
                return;
            }
            // Done before follow, so the commands the panel sends in this press meet the list with
            // the new choice.
            selectEntry(p, *control, value);
        } else if (list) {
            leaveOut(call, "press",
                     "a press on a list that chooses no entry, which the emulator's host "
                     "never makes");
            follow(e, false);
            return;
        } else {
            // Puts the record back into one text: head a, sub-fields b and c and value d give
            // "a.b.c=d". hasValue decides on the sign, so an empty value still gives "a=" and
            // differs from no value.
            value = c.head.bytes;
            for (std::size_t i = 0; i < static_cast<std::size_t>(c.subCount); ++i) {
                value += "." + c.sub[i].bytes;
            }
            if (c.hasValue) {
                value += "=" + c.value.bytes;
            }
        }
        // The three texts are joined only to be searched in one go.
        if (!fitsOnALine(value + p.panel.bytes + p.control.bytes)) {
            leaveOut(call, "press", "a press with a line end in it");
            follow(e, false);
            return;
        }
        step(call, stepLine(pressStep(p.panel.bytes, p.control.bytes, value)));
        follow(e, true);
    }

    // The list's selection follows the press, as the scenario's press makes it.
    void selectEntry(const Press& p, const ControlState& control, const std::string& entry) {
        // The host wants a position, not a text. Of equal entries the first is chosen, and -1
        // would stand for none.
        const auto& entries = control.entries;
        const auto it = std::find(entries.begin(), entries.end(), entry);
        host().selectEntry(p.panel.bytes, p.control.bytes,
                           it == entries.end() ? -1 : static_cast<int>(it - entries.begin()));
    }

    void tick(const Event& e) {
        const CallRecord& call = e.call;
        const std::int64_t timer = call.as<Tick>()->timer;
        // Timers have int ids and the capture a 64-bit number, so the result is compared with the
        // original below. With a 32-bit int 4294967297 would narrow to 1 and pass for timer 1.
        const auto id = static_cast<int>(timer);
        const auto running = host().timers().find(id);
        if (timer != id || running == host().timers().end()) {
            leaveOut(call, "tick", "a tick of a timer that the panel had not started");
            follow(e, false);
            return;
        }
        flush();
        settle(&call);
        // The time comes from the host's timer and not from the capture, because the scenario's
        // run ticks when the timer is due. Started with 500 at clock 6 it is due at 506, which
        // gives "advance 500". The larger of the two keeps the clock from going back.
        const std::int64_t at = std::max(running->second.nextDue, clock_);
        line("# " + where(call));
        line(stepLine(advanceStep(at - clock_)));
        // When several timers are due the host's order decides. If another one comes first, the
        // step stays and a note tells of the difference.
        const auto first = host().takeDueTick(at);
        if (first && *first != id) {
            note(call, "the emulator's host ticks timer " + std::to_string(*first) +
                           " first here, which the capture does not");
        }
        host().advanceClockTo(at);
        clock_ = at;
        // The advance step is what makes the tick happen, so the panel's commands in it are
        // checked like those of any step.
        window_ = true;
        follow(e, true);
    }

    // A step at the call's time: the clock first moves on to it, but not as far as a tick.
    void step(const CallRecord& call, const std::string& text) {
        // First, since it writes the checks of the step before and closes that step's window; the
        // new one is opened only after the line.
        moveClockTo(call);
        line(text);
        window_ = true;
    }

    void moveClockTo(const CallRecord& call) {
        flush();
        settle(&call);
        // Whole milliseconds, the rest cut off: 1999 microseconds are 1.
        std::int64_t target = call.micros / 1000;
        if (const auto next = host().nextTimerDue()) {
            // Stops one millisecond short of the next tick, which would otherwise come before the
            // capture has it. With a timer due at 506 a step captured at 510 moves the clock to
            // 505, and the tick's own event moves it the last millisecond.
            target = std::min(target, *next - 1);
        }
        line("# " + where(call));
        // The target can lie behind the clock, for instance after a tick that came later here than
        // in the capture. Then no advance is written and the step happens at the time already
        // reached.
        if (target > clock_) {
            line(stepLine(advanceStep(target - clock_)));
            clock_ = target;
            host().advanceClockTo(target);
        }
    }

    // Before a new step every revertive the host owes is delivered; those the capture does not
    // have are calls the scenario makes more.
    void settle(const CallRecord* call) {
        const std::size_t owed = host().owedRevertives();
        if (owed == 0) {
            return;
        }
        // Dropped after counting, so that a later captured revertive of the same slot is not taken
        // for one of these and becomes a set step instead.
        host().dropOwedRevertives();
        // The panel's polls and writes ask for them; a host that reported none, or fewer, before
        // the next call (or before the capture ends) makes a session the scenario's run does not
        // quite repeat.
        const std::string what =
            (call != nullptr ? "here" : "at the end") +
            std::string(" the scenario's host reports ") + std::to_string(owed) +
            (owed == 1 ? " slot value (a revertive)" : " slot values (revertives)") +
            " that the captured host did not: the panel's polls and writes ask for them, and the "
            "emulator answers each at once";
        if (call != nullptr) {
            note(*call, what);
        } else if (out_.notes.size() < notesKept) {
            out_.notes.push_back(file_ + ": " + what);
        }
    }

    // The event's commands go to the scenario's host, and are checked when a step of the
    // scenario makes them happen.
    void follow(const Event& e, bool checked) {
        scenario_.follow(e);
        // checked is false for start-up and for calls left out, which no step repeats. The window
        // is closed too after a left-out call, so a revertive that follows one is not checked
        // either.
        if (!checked || !window_) {
            return;
        }
        for (const CallRecord& l : e.calls) {
            if (const auto* c = l.as<Command>(); c != nullptr && !c->text.null) {
                // Kept as captured, with the captured directory still in it; flush needs that to
                // recognise the commands it cannot check.
                sent_.push_back({c->text.bytes, l.lineNumber});
                if (c->text.bytes.compare(0, 3, "IW ") == 0) {
                    wrote(c->text.bytes);
                }
            }
        }
    }

    // A slot the panel writes holds what it wrote; its revertive carries that, not the
    // facility's text.
    void wrote(const std::string& text) {
        std::string why;
        // A command that does not parse settles nothing, and the slot can still get its text from
        // a revertive.
        if (const auto command = parseHostCommand(text, why)) {
            settled_.insert({command->device(), command->slot()});
        }
    }

    void flush() {
        std::set<std::string> seen;
        const std::string& directory = scenario_.capturedDirectory();
        for (const Sent& l : sent_) {
            const std::string& text = l.text;
            // The same command sent twice for a step gives one check, at the place of the first.
            if (!seen.insert(text).second) {
                continue;
            }
            if (!directory.empty() && text.find(directory) != std::string::npos) {
                // The emulator gives the panel a panel directory of its own.
                if (!directoryNoted_) {
                    // Noted once for the whole capture, as the panel can name its directory in a
                    // great many commands.
                    directoryNoted_ = true;
                    note(l.line, "commands that name the captured panel directory are not "
                                 "checked, here and after");
                }
                continue;
            }
            if (fitsOnALine(text)) {
                line(stepLine(sentStep(true, text)));
            } else {
                note(l.line, "a command with a line end in it is not checked");
            }
        }
        // After the commands, in the order a parent step's checks are written; empty when the last
        // step was not a parent command or its reply has no check.
        if (!reply_.empty()) {
            line(reply_);
        }
        sent_.clear();
        reply_.clear();
        // From here until the next step the panel's commands are followed but not collected.
        window_ = false;
    }

    static int commandsOf(const Event& e) {
        return static_cast<int>(std::count_if(e.calls.begin(), e.calls.end(), [](const auto& l) {
            return l.call() == Call::Command;
        }));
    }

    std::string where(const CallRecord& l) const {
        return file_ + ":" + std::to_string(l.lineNumber);
    }
    void note(const CallRecord& l, const std::string& why) { note(l.lineNumber, why); }
    void note(int lineNumber, const std::string& why) {
        if (out_.notes.size() >= notesKept) {
            ++notesLeftOut_;
            return;
        }
        out_.notes.push_back(file_ + ":" + std::to_string(lineNumber) + ": " + why);
    }
    // The layouts flag marks a call left out because the layouts lack its control. It travels with
    // the listed call, so whoever reads the result can tell that case from calls no step could
    // make.
    void leaveOut(const CallRecord& l, const char* kind, const std::string& why,
                  bool layouts = false) {
        // Counted before the limit is looked at, so the difference between the count and the list
        // is the number of calls not listed.
        ++out_.callsLeftOut;
        if (out_.leftOut.size() < notesKept) {
            out_.leftOut.push_back({l.lineNumber, kind, why, layouts});
        }
        // The step before gets its checks first; otherwise they would stand below the reason for a
        // call they do not belong to.
        flush();
        line("# left out, " + where(l) + ": " + why);
        note(l, why + "; left out");
    }
    void line(const std::string& text) { text_ << text << '\n'; }

    struct Sent {
        std::string text;
        int line;
    };

    // This and the next three are references to what the caller owns, which has to outlive the
    // writer. Results and facility are changed in place.
    const std::string& file_;
    std::ostream& text_;
    ScenarioFromCapture& out_;
    Facility& facility_;
    std::string panelDirectory_;
    ScenarioHost scenario_;
    // In milliseconds; it only goes forward.
    std::int64_t clock_ = 0;
    bool window_ = false; // a step's commands are being collected
    bool directoryNoted_ = false;
    std::vector<Sent> sent_;
    // The finished check line for a parent step's reply, or empty for none.
    std::string reply_;
    std::set<std::pair<int, int>> settled_; // slots whose text came from the scenario or panel
    std::size_t notesLeftOut_ = 0;
};

} // namespace

// The facility is changed as well as read: slots get the texts the captured host reported by
// itself, so it should be saved only after this returns. After a read error the lines written so
// far stay in out, and the error in the result is the sign that they are not the whole capture.
ScenarioFromCapture scenarioFromCapture(EventReader& events, std::ostream& out, Facility& facility,
                                        const std::string& panelDirectory) {
    ScenarioFromCapture made;
    Writer writer(events.file(), out, made, facility, panelDirectory);
    Event e;
    while (events.next(e)) {
        writer.event(e);
    }
    writer.finish();
    made.error = events.error();
    return made;
}

namespace {

std::string plural(const std::string& kind) {
    // "press" gets es and "tick" gets s. The size is asked first because back() of an empty text
    // is undefined.
    const bool es = kind.size() > 1 && (kind.back() == 's' || kind.back() == 'h');
    // "call of another type": the noun comes first.
    const auto of = kind.find(" of ");
    if (of != std::string::npos) {
        // Only the part before the first " of " is made plural, so the call ends one level down:
        // "calls of another type".
        return plural(kind.substr(0, of)) + kind.substr(of);
    }
    return kind + (es ? "es" : "s");
}

std::string article(const std::string& kind) {
    // The empty case is asked first, so that no letter is looked up in an empty text.
    return std::string(kind.empty() || std::string("aeiou").find(kind[0]) == std::string::npos
                           ? "a "
                           : "an ") +
           kind;
}

// "12", "12 and 15", "12, 15 and 40", then "and N more" past the first few.
std::string linesInWords(const std::vector<int>& lines, int more) {
    constexpr std::size_t shown = 8;
    std::string out;
    const std::size_t n = std::min(lines.size(), shown);
    // Lines past the eighth join those the caller already counted: nine lines give n = 8 and more
    // = 1.
    more += static_cast<int>(lines.size() - n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            // The last number gets "and" only when nothing comes after it. With more to tell, the
            // "and" belongs to "and 1 more".
            out += i + 1 == n && more == 0 ? " and " : ", ";
        }
        out += std::to_string(lines[i]);
    }
    if (more > 0) {
        out += " and " + std::to_string(more) + " more";
    }
    return out;
}

} // namespace

std::string leftOutInWords(const std::vector<LeftOutCall>& leftOut, int count) {
    // The kinds in the order they first come.
    std::vector<std::pair<std::string, std::vector<int>>> kinds;
    for (const LeftOutCall& call : leftOut) {
        // A search through a short list instead of a map, which would sort the kinds by name.
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const auto& k) { return k.first == call.call; });
        if (it == kinds.end()) {
            kinds.push_back({call.call, {}});
            it = kinds.end() - 1;
        }
        it->second.push_back(call.line);
    }
    std::vector<std::string> parts;
    for (const auto& [kind, lines] : kinds) {
        const std::size_t n = lines.size();
        parts.push_back((n == 1 ? article(kind) : std::to_string(n) + " " + plural(kind)) +
                        (n == 1 ? " (line " : " (lines ") + linesInWords(lines, 0) + ")");
    }
    const int unlisted = count - static_cast<int>(leftOut.size());
    if (unlisted > 0) {
        parts.push_back(std::to_string(unlisted) + " more calls");
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += i + 1 == parts.size() ? " and " : ", ";
        }
        out += parts[i];
    }
    if (parts.size() > 1 || unlisted > 0) {
        return std::to_string(count) + " calls: " + out;
    }
    return out;
}

void writeScenarioHeader(std::ostream& out, const ScenarioHeader& header) {
    // Written as a scenario word, so that a file name with blanks stays one word in the command
    // line shown.
    const std::string facilityWord =
        header.facilityFile.empty() ? "" : " --facility " + scenarioWord(header.facilityFile);
    out << "# Made from " << header.capture
        << " by panelhost replay --to-scenario: the host's calls in it as\n"
           "# steps, the commands the panel sent for each as checks. The emulator's host answers "
           "the\n# panel here, from its facility; the checks hold where it answers as the "
           "captured host\n# did"
        << (header.facilityFile.empty() ? "" : ", as the facility made with this scenario does")
        << ". It needs the layouts in\n#   " << header.panelDirectory << "\n";
    if (!header.facilityFile.empty()) {
        out << "# and the facility " << header.facilityFile << ", written beside it.";
    } else {
        out << "# and the built-in facility.";
    }
    out << " Run it with:\n#   panelhost --library LIBRARY" << facilityWord << " --panel-dir "
        << scenarioWord(header.panelDirectory) << " --scenario THIS_FILE\n";
    if (header.callsLeftOut > 0) {
        out << "# Left out, as --leave-out-steps asked, because no step can make them: "
            << leftOutInWords(header.leftOut, header.callsLeftOut) << " of the capture:\n";
        for (const LeftOutCall& call : header.leftOut) {
            // Each reason has to fit on its line, since the rest of a broken comment would be read
            // as a step. Those that quote the capture escape its bytes first.
            out << "#   line " << call.line << ": " << call.why << "\n";
        }
        const int unlisted = header.callsLeftOut - static_cast<int>(header.leftOut.size());
        if (unlisted > 0) {
            out << "#   and " << unlisted << " more\n";
        }
    }
    if (!header.facilityFile.empty()) {
        // The first line that is not a comment, so the facility is the scenario's first step and
        // stands before all that depend on it.
        out << stepLine(facilityStep(header.facilityFile)) << "\n";
    }
    out << stepLine(logStep(LogMode::Brief)) << "\n";
}

} // namespace panelhost

/*
 * Turns the events of a capture into scenario text: calls of the host become steps, and the
 * commands the panel sent after each become checks. Writer takes the events in order and feeds the
 * panel's commands to a PanelModel, which tells it which revertives and ticks the emulator will
 * produce unasked. A step opens a window in which commands are collected; the next step, a call
 * left out or the end closes it and writes the checks. The clock counts milliseconds of scenario
 * time and moves only together with an advance line. Calls that cannot be turned into steps are
 * counted, noted and marked by a comment in the text.
 */
#include "to_scenario.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "capture_format.h"
#include "host_command.h"

namespace panelhost {
namespace {

using namespace capture;

// The emulator takes no more owed revertives from one poll.
constexpr long long maxRevertivesPerPoll = 65536;

// A word of a scenario line: bare where it can be, else in double quotes.
std::string word(const std::string& text) {
    // An empty text must be quoted, or the word would vanish from the line. A text such as a b
    // becomes "a b", and a quote or backslash inside gets a backslash before it.
    if (!text.empty() && text.find_first_of(" \t\r\"\\#") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string quoted(const std::string& text) {
    std::string w = word(text);
    // The first character tells whether word() already quoted the text, since a bare word cannot
    // start with a quote. A bare word holds nothing to escape, so adding the quotes is enough.
    return w.front() == '"' ? w : "\"" + w + "\"";
}

// A scenario line cannot hold a line end.
bool fitsOnALine(const std::string& text) {
    return text.find_first_of("\n\r") == std::string::npos;
}

// What the emulator will do by itself, followed through the panel's commands.
class PanelModel {
public:
    // The clock is the scenario's time when the command is sent; timers count from it. A command
    // that does not parse changes nothing.
    void follow(const std::string& text, std::int64_t clock) {
        std::string error;
        const auto c = parseHostCommand(text, error);
        if (!c) {
            return;
        }
        const Word w = c->word();
        if (w == Word::TP && c->setting().substr(0, 4) == "add=") {
            // A control that was given an entry counts as a list from then on; press() then writes
            // the chosen entry alone.
            lists_.insert({std::string(c->panel()), std::string(c->control())});
        } else if (w == Word::IU || (w == Word::IR && !c->has(Field::Option))) {
            // IR without its option replaces the device's ranges, and with it adds to them. The
            // drop must come before the new range is stored, or that range would go too: after IR
            // 12 10 20, a plain IR 12 0 5 leaves only 0 to 5.
            drop(c->device());
        }
        if (w == Word::IR && c->first() <= c->last()) {
            registrations_.push_back({c->device(), c->first(), c->last()});
        } else if (w == Word::IP) {
            const int device = c->device();
            long long queued = 0;
            // The counter is wider than int so that a range ending at the largest int still ends
            // the loop. Only registered slots count towards the limit: 65536 are queued and the
            // next one stops the loop.
            for (long long slot = c->first(); slot <= c->last(); ++slot) {
                if (registered(device, static_cast<int>(slot))) {
                    if (++queued > maxRevertivesPerPoll) {
                        break;
                    }
                    owed_.push_back({device, static_cast<int>(slot)});
                }
            }
        } else if (w == Word::IW) {
            if (registered(c->device(), c->slot())) {
                // A write to a registered slot is expected to come back as one revertive, so the
                // scenario needs no set step for it.
                owed_.push_back({c->device(), c->slot()});
            }
        } else if (w == Word::ET) {
            const int id = static_cast<int>(c->number(Field::Timer));
            const long long period = c->number(Field::Period);
            if (period > 0) {
                // Starting a running timer again restarts its count: a period of 500 at clock 2000
                // is due at 2500. A period of 0 stops the timer, and a negative one leaves it as
                // it was.
                timers_[id] = {period, clock + period};
            } else if (period == 0) {
                timers_.erase(id);
            }
        }
    }

    // The revertive is one the emulator owes the panel: it will come by itself.
    bool takeOwed(int device, int slot) {
        // The match may stand anywhere in the queue, so revertives may arrive in another order
        // than they were asked for. One entry goes per call, so a slot polled twice is owed twice.
        auto it = std::find(owed_.begin(), owed_.end(), std::make_pair(device, slot));
        if (it == owed_.end()) {
            return false;
        }
        owed_.erase(it);
        return true;
    }

    bool registered(int device, int slot) const {
        return std::any_of(registrations_.begin(), registrations_.end(), [&](const auto& r) {
            return r.device == device && slot >= r.first && slot <= r.last;
        });
    }
    bool isList(const std::string& panel, const std::string& control) const {
        return lists_.count({panel, control}) > 0;
    }

    std::optional<std::int64_t> due(int timer) const {
        auto it = timers_.find(timer);
        return it == timers_.end() ? std::nullopt : std::optional<std::int64_t>(it->second.due);
    }
    std::optional<std::int64_t> nextDue() const {
        std::optional<std::int64_t> next;
        for (const auto& [id, t] : timers_) {
            next = next ? std::min(*next, t.due) : t.due;
        }
        return next;
    }
    void ticked(int timer, std::int64_t at) {
        auto it = timers_.find(timer);
        if (it != timers_.end()) {
            // Timers repeat until stopped. The next tick counts from this one: at 2500 with a
            // period of 500 it is due at 3000.
            it->second.due = at + it->second.period;
        }
    }

private:
    struct Registration {
        int device, first, last;
    };
    struct Timer {
        long long period;
        std::int64_t due;
    };
    void drop(int device) {
        registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                            [&](const auto& r) { return r.device == device; }),
                             registrations_.end());
    }

    std::vector<Registration> registrations_;
    std::deque<std::pair<int, int>> owed_;
    std::set<std::pair<std::string, std::string>> lists_;
    std::map<int, Timer> timers_;
};

// Call event() for each event in capture order, then finish(). It holds a reference to the capture
// and pointers to lines of the events, so both must outlive it.
class Writer {
public:
    Writer(const Capture& capture, ScenarioFromCapture& out) : capture_(capture), out_(out) {}

    void event(const Event& e) {
        const Line& call = *e.call;
        switch (call.call) {
        case Call::Load:
            if (!call.text.null && !call.text.bytes.empty()) {
                // Commands are searched for this text, an opening apostrophe, the directory and a
                // slash. With a null or empty directory it stays empty, and flush() then holds
                // back no command on its account.
                directory_ = "'" + call.text.bytes + "/";
            }
            // The start-up's commands go unchecked but still reach the model: the ranges, polls
            // and timers they set up decide how later revertives and ticks are written.
            follow(e, false);
            line("# start-up: " + std::to_string(commandsOf(e)) +
                 " commands, not checked (a scenario's checks follow its steps)");
            break;
        case Call::Revertive:
            if (call.nullData) {
                leaveOut(call, "a revertive with a null record");
            } else if (model_.takeOwed(call.device, call.slot)) {
                // No step is written. The commands join the checks of the step whose window is
                // open; with no window open they are followed but not checked.
                follow(e, true);
            } else {
                step(call, "set " + std::to_string(call.device) + " " + std::to_string(call.slot) +
                               " " + quoted(call.text.bytes));
                if (!model_.registered(call.device, call.slot)) {
                    note(call, "a revertive of a slot the panel did not register; the "
                               "emulator's host delivers none for it");
                }
                follow(e, true);
            }
            break;
        case Call::Press:
            press(e);
            break;
        case Call::Parent:
            if (call.text.null) {
                leaveOut(call, "a parent command with a null text");
            } else if (!fitsOnALine(call.text.bytes)) {
                leaveOut(call, "a parent command with a line end in it");
            } else {
                step(call, "parent " + quoted(call.text.bytes));
                follow(e, true);
                // The reply is stored after step(), whose flush would otherwise write it as a
                // check of the step before. A reply with a line end is stored as an empty string,
                // which means no check; a result that is not a text is checked as none.
                if (e.result != nullptr && e.result->result == Result::Text) {
                    reply_ = fitsOnALine(e.result->resultText.bytes)
                                 ? "expect reply " + quoted(e.result->resultText.bytes)
                                 : "";
                } else {
                    reply_ = "expect reply none";
                }
            }
            break;
        case Call::Tick:
            tick(e);
            break;
        case Call::HandBack:
            // A scenario's parent step hands its reply back itself.
            if (call.ref != Ref::Id) {
                leaveOut(call, "a hand-back of no reply of the panel's");
            }
            break;
        case Call::Type6:
        case Call::Type7:
        case Call::OtherType:
            leaveOut(call, "a call of a type that a scenario cannot make");
            // The model follows the commands of a call left out, but they get no check, because no
            // step of the scenario brings them about.
            follow(e, false);
            break;
        case Call::Destroy:
        case Call::Return:
        case Call::Command:
            break;
        }
    }

    // The last step has no later one to close its window; without this its checks would be lost.
    void finish() { flush(); }

private:
    void press(const Event& e) {
        const Line& call = *e.call;
        const PressCommand& c = call.command;
        // The bounds on subCount must be tested before the loop below uses it to index the
        // sub-fields.
        if (call.nullData || call.panel.null || call.control.null || c.null || c.head.null ||
            c.value.null || c.subCount < 0 || c.subCount > PressCommand::maxSubs) {
            leaveOut(call, "a press whose record a scenario cannot make (a null text or record, "
                           "or an odd count of sub-fields)");
            follow(e, false);
            return;
        }
        std::string value;
        const bool list = model_.isList(call.panel.bytes, call.control.bytes);
        if (list && c.head.bytes == "select" && c.subCount == 0 && c.hasValue) {
            // For a list, the step names just the entry: a captured select=Cam 2 is written as
            // "Cam 2".
            value = c.value.bytes;
        } else if (list) {
            leaveOut(call, "a press on a list that chooses no entry, which the emulator's host "
                           "never makes");
            follow(e, false);
            return;
        } else {
            // Otherwise the parts are joined again: head a, sub-fields b and c and value 1 give
            // a.b.c=1. An empty value that is present still leaves its equals sign.
            value = c.head.bytes;
            for (std::size_t i = 0; i < static_cast<std::size_t>(c.subCount); ++i) {
                value += "." + c.sub[i].bytes;
            }
            if (c.hasValue) {
                value += "=" + c.value.bytes;
            }
        }
        if (!fitsOnALine(value + call.panel.bytes + call.control.bytes)) {
            leaveOut(call, "a press with a line end in it");
            follow(e, false);
            return;
        }
        step(call, "press " + word(call.panel.bytes) + " " + word(call.control.bytes) +
                       (value.empty() ? "" : " " + word(value)));
        follow(e, true);
    }

    void tick(const Event& e) {
        const Line& call = *e.call;
        const auto id = static_cast<int>(call.number);
        const auto due = model_.due(id);
        // A number that does not fit an int would turn into some other timer's id, so it is
        // compared with its narrowed form.
        if (call.number != id || !due) {
            leaveOut(call, "a tick of a timer that the panel had not started");
            follow(e, false);
            return;
        }
        // The earlier step's checks must stand above the advance line, or they would be read as
        // checks of the tick.
        flush();
        // The tick is placed when the model has it due, not at its captured time. With the clock
        // at 2000 and the timer due at 2500 this writes advance 500. Taking the later of the two
        // keeps the advance from being negative when the clock has already passed the due time.
        const std::int64_t at = std::max(*due, clock_);
        line("# " + where(call));
        line("advance " + std::to_string(at - clock_));
        // The clock moves and the window opens before the commands are followed, so a timer
        // started by this tick counts from it and its commands are checked here.
        clock_ = at;
        model_.ticked(id, at);
        window_ = true;
        follow(e, true);
    }

    // A step at the call's time: the clock first moves on to it, but not as far as a tick.
    void step(const Line& call, const std::string& text) {
        flush();
        std::int64_t target = call.micros / 1000;
        if (const auto next = model_.nextDue()) {
            // Stopping 1 ms short keeps a tick from firing before its own place in the capture. A
            // call at 2700400 microseconds aims for 2700; with a timer due at 2500 it stops at
            // 2499, and from clock 2000 that is advance 499. If the clock is already there or
            // beyond, no advance is written.
            target = std::min(target, *next - 1);
        }
        line("# " + where(call));
        if (target > clock_) {
            line("advance " + std::to_string(target - clock_));
            clock_ = target;
        }
        line(text);
        window_ = true;
    }

    // The event's commands: followed by the model, and checked when a step of the scenario
    // makes them happen.
    void follow(const Event& e, bool checked) {
        for (const Line* l : e.calls) {
            if (l->call != Call::Command || l->text.null) {
                continue;
            }
            model_.follow(l->text.bytes, clock_);
            if (checked && window_) {
                sent_.push_back(l);
            }
        }
    }

    void flush() {
        std::set<std::string> seen;
        for (const Line* l : sent_) {
            // A command sent several times within one window gets a single check.
            if (!seen.insert(l->text.bytes).second) {
                continue;
            }
            if (!directory_.empty() && l->text.bytes.find(directory_) != std::string::npos) {
                // The emulator gives the panel a panel directory of its own.
                if (!directoryNoted_) {
                    directoryNoted_ = true;
                    note(*l, "commands that name the captured panel directory are not checked, "
                             "here and after");
                }
                continue;
            }
            if (fitsOnALine(l->text.bytes)) {
                line("expect sent " + quoted(l->text.bytes));
            } else {
                note(*l, "a command with a line end in it is not checked");
            }
        }
        if (!reply_.empty()) {
            line(reply_);
        }
        // Emptying everything makes a second flush in a row write nothing, as happens when a step
        // follows a call left out.
        sent_.clear();
        reply_.clear();
        window_ = false;
    }

    static int commandsOf(const Event& e) {
        return static_cast<int>(std::count_if(e.calls.begin(), e.calls.end(), [](const Line* l) {
            return l->call == Call::Command;
        }));
    }

    std::string where(const Line& l) const {
        return capture_.file + ":" + std::to_string(l.lineNumber);
    }
    void note(const Line& l, const std::string& why) {
        out_.notes.push_back(where(l) + ": " + why);
    }
    void leaveOut(const Line& l, const std::string& why) {
        ++out_.callsLeftOut;
        // Flushing first puts the comment below the checks of the step before it and closes that
        // window, so commands of the call left out are not taken for that step's.
        flush();
        line("# left out, " + where(l) + ": " + why);
        note(l, why + "; left out");
    }
    void line(const std::string& text) { out_.text += text + "\n"; }

    const Capture& capture_;
    ScenarioFromCapture& out_;
    PanelModel model_;
    // Scenario time in milliseconds, equal to the sum of the advance lines written so far.
    std::int64_t clock_ = 0;
    bool window_ = false;   // a step's commands are being collected
    std::string directory_; // how a command names the captured panel directory
    bool directoryNoted_ = false;
    std::vector<const Line*> sent_;
    // The whole expect line for the last parent step's reply; empty when there is none to write.
    std::string reply_;
};

} // namespace

ScenarioFromCapture scenarioFromCapture(const Capture& capture, const std::vector<Event>& events) {
    ScenarioFromCapture out;
    // The heading must be in place before the writer is used, since the writer only appends to
    // this text. All its lines but the last are comments of the scenario.
    out.text = "# Made from " + capture.file +
               " by panelhost replay --to-scenario: the host's calls in it as\n"
               "# steps, the commands the panel sent for each as checks. The emulator's host "
               "answers the\n# panel here, from its facility; the checks hold where it answers "
               "as the captured host\n# did. Run it with:\n"
               "#   panelhost --library LIBRARY --scenario THIS_FILE\n"
               "log brief\n";
    Writer writer(capture, out);
    for (const Event& e : events) {
        writer.event(e);
    }
    writer.finish();
    return out;
}

} // namespace panelhost

/*
 * Answers a script's commands during a replay and records what crosses the channel. The
 * constructor indexes the captured replies by command text; play then sets the captured event at
 * hand, and callback receives what the script sends while it runs. Replies are issued through the
 * ledger, and what it reports joins the breaches, with the cause of the outermost script call.
 * play has to come before the script is called, since it resets the position that picks replies
 * and the recorder's clock.
 */
#include "replay_host.h"

#include <exception>
#include <optional>

#include "reply_rules.h"

namespace panelhost {

ReplayHost::ReplayHost(const capture::Capture& capture) {
    for (const capture::Line& line : capture.lines) {
        if (line.call == capture::Call::Command && !line.text.null) {
            // emplace keeps the first entry for a text, and a reply captured as null takes the
            // place too, so a later text reply to the same command is not used instead.
            firstReplies_.emplace(line.text.bytes, line.result == capture::Result::Text
                                                       ? line.resultText
                                                       : capture::Text{true, {}});
        }
    }
    lines_.reserve(capture.lines.size() + 16);
    recorder_.collect(lines_);
    // The calls are timed as they were captured, so two builds played the same capture record
    // the same lines.
    recorder_.setClock([](const void* now) { return *static_cast<const std::int64_t*>(now); },
                       &now_);
}

void ReplayHost::play(const capture::Event& event) {
    event_ = &event;
    commands_.clear();
    for (const capture::Line* line : event.calls) {
        if (line->call == capture::Call::Command) {
            commands_.push_back(line);
        }
    }
    sent_ = 0;
    now_ = event.call->micros;
}

char* ReplayHost::callback(void* data, int type) {
    // Nothing may unwind into the script's frames.
    try {
        if (type == zarn_type::command) {
            const std::int64_t start = recorder_.now();
            char* reply = command(static_cast<const char*>(data));
            recorder_.command(static_cast<const char*>(data), reply, start);
            return reply;
        }
        if (type == zarn_type::handBack) {
            recorder_.handBack(data);
            const auto h = ledger_.handBack(static_cast<const char*>(data));
            if (h.violation) {
                note(Rule::HandBacks, *h.violation);
            }
            return nullptr;
        }
        recorder_.otherCall(type, data, nullptr, recorder_.now());
    } catch (const std::exception& e) {
        note(Rule::HostFailure, std::string("the replay failed on a call: ") + e.what());
    }
    return nullptr;
}

char* ReplayHost::command(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (const auto& missing : ledger_.nextCommand()) {
        note(Rule::HandBacks, missing);
    }
    const std::string sent(text);
    // Counts commands that match nothing too. With A, B captured and A, X, B sent, B has n = 2,
    // past the end, and gets its reply from firstReplies_.
    const std::size_t n = sent_++;
    std::optional<std::string> reply;
    const capture::Text* captured = nullptr;
    if (n < commands_.size() && commands_[n]->text.bytes == sent) {
        captured = &commands_[n]->resultText;
        // A null captured at the matching position stays null; the lookup by text below is skipped
        // for it.
        if (commands_[n]->result != capture::Result::Text) {
            captured = nullptr;
        }
    } else if (auto it = firstReplies_.find(sent); it != firstReplies_.end() && !it->second.null) {
        captured = &it->second;
    }
    if (captured != nullptr) {
        reply = captured->bytes;
    }
    return ledger_.issue(sent, replyRule(sent.substr(0, 2)), reply);
}

void ReplayHost::beginScriptCall(const ScriptCallInfo& call) {
    // Nested calls keep the outermost cause. It is left set after the last end, as the breaches
    // closeCall reports there still name it.
    if (depth_++ == 0) {
        cause_ = call.cause;
    }
}

void ReplayHost::endScriptCall() {
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    for (const auto& missing : ledger_.closeCall()) {
        note(Rule::HandBacks, missing);
    }
}

void ReplayHost::breach(Rule rule, const std::string& message) {
    note(rule, message);
}

void ReplayHost::note(Rule rule, const std::string& message) {
    breaches_.push_back(std::string(ruleName(rule)) + ": " + message +
                        (cause_.empty() ? "" : " (in " + cause_ + ")"));
}

} // namespace panelhost

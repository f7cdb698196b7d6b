/*
 * Answers the script's commands from the captured call set by play(), first by position and then
 * by text.
 */
#include "capture_answers.h"

namespace panelhost {
namespace {

using capture::Command;
using capture::Result;

std::optional<std::string> replyOf(const Command& command) {
    return command.result == Result::Text ? std::optional<std::string>(command.reply.bytes)
                                          : std::nullopt;
}

} // namespace

void CaptureAnswers::play(const capture::Event& event) {
    commands_.clear();
    for (const CallRecord& line : event.calls) {
        if (const auto* c = line.as<Command>()) {
            // These point into the event, which must therefore stay unchanged while the call is
            // made.
            commands_.push_back(c);
            if (!c->text.null && firstReplies_.size() < textsKept) {
                firstReplies_.emplace(c->text.bytes, replyOf(*c));
            }
        }
    }
    sent_ = 0;
}

std::optional<std::string> CaptureAnswers::answer(const std::string& text, ReplyRule,
                                                  std::optional<std::string>) {
    // The position moves on even when the texts differ: if A, B, C were captured and A, X, C are
    // sent, C still meets its own reply, and only X is looked up by text.
    const std::size_t n = sent_++;
    if (n < commands_.size() && !commands_[n]->text.null && commands_[n]->text.bytes == text) {
        return replyOf(*commands_[n]);
    }
    const auto it = firstReplies_.find(text);
    return it != firstReplies_.end() ? it->second : std::nullopt;
}

} // namespace panelhost

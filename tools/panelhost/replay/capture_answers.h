// A capture as the source of the host's replies: each command the script sends while a captured
// host call is made again gets the reply captured for it. The n-th command of the call gets the
// reply of the n-th captured command when both texts are the same; any other command the reply
// captured first for its text so far in the capture (this call included), or null.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture_events.h"
#include "emulated_host.h"

namespace panelhost {

class CaptureAnswers final : public AnswerSource {
public:
    // The captured call being made again; it stays there while it is made.
    void play(const capture::Event& event);

    std::optional<std::string> answer(const std::string& text, ReplyRule rule,
                                      std::optional<std::string> own) override;

private:
    // The first reply of each command text, for as many texts as a panel asks; a capture read as
    // a stream keeps no more of its past than that.
    static constexpr std::size_t textsKept = 65536;

    std::map<std::string, std::optional<std::string>> firstReplies_;
    std::vector<const capture::Command*> commands_; // the captured commands of the call
    std::size_t sent_ = 0;                          // commands the script sent during it
};

} // namespace panelhost

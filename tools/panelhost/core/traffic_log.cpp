/*
 * Keeps the latest channel calls in a ring and derives the text, reply and filter word shown for a
 * call record. formatTraffic() joins the text and reply helpers into one printed line. The helpers
 * only read the record; append() is what changes the log.
 */
#include "traffic_log.h"

#include <cctype>
#include <cstdio>

#include "call_words.h"
#include "capture_format.h"
#include "command_table.h"
#include "host_link/zarn_client_callback.h"
#include "quote.h"

namespace panelhost {
namespace {

using namespace capture;

// A printed line shows this much of a long command or reply.
constexpr std::size_t textShown = 300;

} // namespace

std::string trafficText(const CallRecord& record) {
    return describeCall(record);
}

bool trafficHasReply(const CallRecord& record) {
    const auto* c = record.as<Command>();
    // A command with null text counts as having a reply, without a look at the reply rules.
    return c != nullptr && (c->text.null || replyRuleOfText(c->text.bytes) != ReplyRule::NoReply);
}

std::optional<std::string> trafficReply(const CallRecord& record) {
    const auto* c = record.as<Command>();
    if (c == nullptr || c->result != Result::Text) {
        return std::nullopt;
    }
    return c->reply.bytes;
}

std::string trafficWord(const CallRecord& record) {
    const auto* c = record.as<Command>();
    if (c == nullptr) {
        return capture::callName(record);
    }
    if (const CommandRow* row = commandOfText(c->text.bytes)) {
        return std::string(row->text);
    }
    const std::string& text = c->text.bytes;
    std::size_t n = 0;
    // With no table row, the leading letters, digits and underscores are the word: "AB_1;x" gives
    // "AB_1", and a leading ";" gives an empty word. The cast keeps isalnum from getting a
    // negative value.
    while (n < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_')) {
        ++n;
    }
    return text.substr(0, n);
}

std::string formatTraffic(const CallRecord& record) {
    char head[64];
    char type[16] = "-";
    if (const auto code = record.typeCode()) {
        std::snprintf(type, sizeof type, "%d", *code);
    }
    // Microseconds print as seconds, so 1234567 shows as 1.235.
    std::snprintf(head, sizeof head, "%9.3f %s %s ", static_cast<double>(record.micros) / 1e6,
                  record.direction == Direction::HostToScript ? "host>script" : "script>host",
                  type);
    std::string line = head + printable(trafficText(record), textShown);
    if (trafficHasReply(record)) {
        const auto reply = trafficReply(record);
        line += reply ? "  => " + quote(*reply, textShown) : "  => null";
    }
    return line;
}

void TrafficLog::append(const CallRecord& record) {
    lastSeq_ = record.seq;
    if (capacity_ == 0) {
        return;
    }
    if (size_ < capacity_) {
        if (ring_.size() < capacity_) {
            ring_.push_back(record);
        } else {
            ring_[(oldest_ + size_) % capacity_] = record;
        }
        ++size_;
        return;
    }
    // With capacity 3, the fourth record overwrites index 0 and oldest_ becomes 1, so reading runs
    // 1, 2, 0. After index 2, oldest_ wraps to 0.
    ring_[oldest_] = record;
    oldest_ = oldest_ + 1 == capacity_ ? 0 : oldest_ + 1;
}

} // namespace panelhost

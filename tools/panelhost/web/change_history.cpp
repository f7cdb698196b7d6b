#include "change_history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace panelhost::web {
namespace {

std::string lowerCase(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::optional<int> slotNumber(const std::string& s) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int n = std::stoi(s);
    return n <= 65535 ? std::optional<int>(n) : std::nullopt;
}

bool plainNumber(const std::string& s) {
    std::size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    return i < s.size() && s.find_first_not_of("0123456789.", i) == std::string::npos;
}

// A CSV field. A text that a spreadsheet would read as a formula starts with an apostrophe.
std::string csvField(const std::string& s) {
    std::string text = s;
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos &&
        !plainNumber(text)) {
        text.insert(text.begin(), '\'');
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

} // namespace

std::optional<HistoryFilter> HistoryFilter::parse(const std::string& slots,
                                                  const std::string& words) {
    HistoryFilter f;
    if (!slots.empty()) {
        const auto dash = slots.find('-');
        auto first = slotNumber(slots.substr(0, dash));
        auto last = dash == std::string::npos ? first : slotNumber(slots.substr(dash + 1));
        if (!first || !last || *first > *last) {
            return std::nullopt;
        }
        f.firstSlot = *first;
        f.lastSlot = *last;
    }
    std::size_t at = 0;
    while (at < words.size()) {
        const auto end = std::min(words.find(' ', at), words.size());
        if (end > at) {
            f.words.push_back(lowerCase(words.substr(at, end - at)));
        }
        at = end + 1;
    }
    return f;
}

bool HistoryFilter::matches(const SlotChangeRecord& r) const {
    if (r.slot < firstSlot || r.slot > lastSlot) {
        return false;
    }
    if (words.empty()) {
        return true;
    }
    const std::string text =
        lowerCase(r.range + "\n" + r.before + "\n" + r.after + "\n" + r.cause + "\n" + r.detail);
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

const SlotChangeRecord& ChangeHistory::add(SlotChangeRecord record) {
    record.id = nextId_++;
    if (size() >= kept) {
        ++first_;
        // Forgotten records are given back in blocks, not one by one.
        if (first_ >= kept / 4) {
            records_.erase(records_.begin(), records_.begin() + static_cast<long>(first_));
            first_ = 0;
        }
    }
    records_.push_back(std::move(record));
    return records_.back();
}

std::vector<const SlotChangeRecord*> ChangeHistory::latest(const HistoryFilter& filter,
                                                           std::size_t limit) const {
    std::vector<const SlotChangeRecord*> picked;
    for (std::size_t i = records_.size(); i > first_ && picked.size() < limit; --i) {
        if (filter.matches(records_[i - 1])) {
            picked.push_back(&records_[i - 1]);
        }
    }
    std::reverse(picked.begin(), picked.end());
    return picked;
}

std::string ChangeHistory::csv(const HistoryFilter& filter) const {
    std::string out = "time,clock_ms,slot,range,old,new,cause,detail\r\n";
    for (std::size_t i = first_; i < records_.size(); ++i) {
        const auto& r = records_[i];
        if (!filter.matches(r)) {
            continue;
        }
        out += isoTime(r.unixMs) + "," + std::to_string(r.clockMs) + "," + std::to_string(r.slot) +
               "," + csvField(r.range) + "," + csvField(r.before) + "," + csvField(r.after) + "," +
               csvField(r.cause) + "," + csvField(r.detail) + "\r\n";
    }
    return out;
}

std::string isoTime(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unixMs % 1000));
    return buffer;
}

} // namespace panelhost::web

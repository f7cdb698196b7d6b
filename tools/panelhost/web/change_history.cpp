/*
 * Keeps slot changes within a memory cap, picks events by slot range and words, and writes them as
 * CSV. ChangeHistory::add drops writes that changed nothing, numbers the event, charges its
 * footprint and then lets the oldest go. Readers work on a view: latestEvents walks it backwards
 * in one go, while HistoryCsv::next does so in bounded steps, first picking and then writing, and
 * is called until it returns false. Both rely on HistoryFilter::matches, which expects the
 * lower-case words that parse produces.
 */
#include "change_history.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace panelhost::web {
namespace {

// Works byte by byte; the cast matters because tolower is undefined for negative char values.
std::string lowerCase(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The whole text must be a number from 0 to 65535. The digit test on the first character turns
// away "-0", which from_chars reads as 0; the empty test must come before front().
std::optional<int> slotNumber(const std::string& s) {
    int n = 0;
    const char* end = s.data() + s.size();
    const auto [at, ec] = std::from_chars(s.data(), end, n);
    if (s.empty() || s.size() > 5 || ec != std::errc() || at != end || n < 0 || n > 65535 ||
        !std::isdigit(static_cast<unsigned char>(s.front()))) {
        return std::nullopt;
    }
    return n;
}

// True for an optional sign followed by digits and dots: "-5" passes, "-" and "-1+2" do not. This
// lets csvField leave signed values as numbers.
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
    // Quotes are added only where a separator, quote or line break needs them; inner quotes are
    // doubled, so a"b becomes "a""b".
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

// Up to 15 characters count as stored inside the string object; a longer capacity counts as a
// block of its own, with its terminator.
std::size_t heap(const std::string& s) {
    return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

// What an event holds in memory: the record, its shared block, its texts and changes.
std::size_t footprint(const HistoryEvent& e) {
    std::size_t n = sizeof(HistoryEvent) + 32 + heap(e.cause) + heap(e.control) + heap(e.detail) +
                    e.changes.capacity() * sizeof(SlotChange);
    for (const auto& c : e.changes) {
        n += heap(c.before) + heap(c.after);
    }
    return n;
}

// Counts the rows an event gives in an export: the words choose events, but only the slot range
// chooses rows.
std::size_t changesIn(const HistoryEvent& e, const HistoryFilter& f) {
    return static_cast<std::size_t>(
        std::count_if(e.changes.begin(), e.changes.end(),
                      [&](const SlotChange& c) { return f.inRange(c.slot); }));
}

std::string seconds(std::int64_t ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03d", static_cast<long long>(ms / 1000),
                  static_cast<int>(ms % 1000));
    return buffer;
}

} // namespace

// The first range that holds the slot wins. The reference points into ranges, or to one static
// empty string, so matches can compare addresses to tell ranges apart.
const std::string& rangeName(const std::vector<SlotRange>& ranges, int slot) {
    static const std::string none;
    for (const auto& r : ranges) {
        if (slot >= r.first && slot <= r.last) {
            return r.name;
        }
    }
    return none;
}

std::optional<HistoryFilter> HistoryFilter::parse(const std::string& slots,
                                                  const std::string& words) {
    HistoryFilter f;
    if (!slots.empty()) {
        const auto dash = slots.find('-');
        auto first = slotNumber(slots.substr(0, dash));
        // "12" gives 12 to 12 and "100-199" both ends; "5-" fails because its second half is
        // empty, and "200-100" because it runs backwards.
        auto last = dash == std::string::npos ? first : slotNumber(slots.substr(dash + 1));
        if (!first || !last || *first > *last) {
            return std::nullopt;
        }
        f.firstSlot = *first;
        f.lastSlot = *last;
    }
    std::size_t at = 0;
    while (at < words.size()) {
        // Without a further blank, end is the text's size, so end + 1 ends the loop; doubled
        // blanks give empty pieces, which are skipped.
        const auto end = std::min(words.find(' ', at), words.size());
        if (end > at) {
            f.words.push_back(lowerCase(words.substr(at, end - at)));
        }
        at = end + 1;
    }
    return f;
}

bool HistoryFilter::matches(const HistoryEvent& e, const std::vector<SlotRange>& ranges) const {
    if (std::none_of(e.changes.begin(), e.changes.end(),
                     [&](const SlotChange& c) { return inRange(c.slot); })) {
        return false;
    }
    if (words.empty()) {
        return true;
    }
    // The line breaks keep the end of one text and the start of the next from reading as one word.
    // Changes outside the slot range are searched for the words too.
    std::string text = e.cause + "\n" + e.control + "\n" + e.detail;
    const std::string* lastRange = nullptr;
    for (const auto& c : e.changes) {
        const std::string& range = rangeName(ranges, c.slot);
        // Changes come in slot order, so neighbours in one range add its name once.
        if (&range != lastRange) {
            text += "\n" + range;
            lastRange = &range;
        }
        text += "\n" + c.before + "\n" + c.after;
    }
    text = lowerCase(std::move(text));
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

ChangeHistory::ChangeHistory(std::vector<SlotRange> ranges, std::size_t capBytes)
    : ranges_(std::move(ranges)), capBytes_(capBytes) {}

void ChangeHistory::add(HistoryEvent event) {
    auto& changes = event.changes;
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const SlotChange& c) { return c.before == c.after; }),
                  changes.end());
    // Returning before the id is taken keeps the numbering free of gaps.
    if (changes.empty()) {
        return;
    }
    changes.shrink_to_fit();
    event.id = nextId_++;
    // Measured before the event is moved away. The stored event is const, so the same amount comes
    // off when it is dropped.
    bytes_ += footprint(event);
    events_.push(std::make_shared<const HistoryEvent>(std::move(event)));
    // The newest event stays even when it alone exceeds the cap.
    while (bytes_ > capBytes_ && events_.size() > 1) {
        bytes_ -= footprint(*events_.front());
        events_.dropFront();
    }
}

std::vector<EventRef> latestEvents(const HistoryView& events, const std::vector<SlotRange>& ranges,
                                   const HistoryFilter& filter, std::size_t limit) {
    std::vector<EventRef> picked;
    for (std::uint64_t at = events.end(); at > events.begin() && picked.size() < limit; --at) {
        if (filter.matches(*events[at - 1], ranges)) {
            picked.push_back(events[at - 1]);
        }
    }
    std::reverse(picked.begin(), picked.end());
    return picked;
}

HistoryCsv::HistoryCsv(std::vector<SlotRange> ranges, HistoryView events, HistoryFilter filter,
                       std::size_t limit)
    : ranges_(std::move(ranges)), all_(std::move(events)), filter_(std::move(filter)),
      limit_(limit), at_(all_.end()) {}

bool HistoryCsv::next(std::string& out) {
    constexpr std::size_t eventsPerStep = 4000;
    constexpr std::size_t pieceBytes = 64 * 1024;
    if (done_) {
        return false;
    }
    if (!picked_) {
        // From the newest back, until the limit is reached: the newest changes are the ones kept.
        for (std::size_t step = 0; step < eventsPerStep && at_ > all_.begin(); ++step) {
            const EventRef& e = all_[--at_];
            if (!filter_.matches(*e, ranges_)) {
                continue;
            }
            const std::size_t n = changesIn(*e, filter_);
            // Reaching the limit exactly does not end the search: only one more matching event
            // proves that something is left out.
            if (matchingChanges_ >= limit_) {
                cut_ = true;
                at_ = all_.begin();
                break;
            }
            if (matchingChanges_ + n > limit_) {
                // With a limit of 10, 8 changes counted and 5 in this event, 3 are skipped and its
                // last 2 kept.
                firstChange_ = matchingChanges_ + n - limit_;
                cut_ = true;
            }
            matchingChanges_ += n;
            picking_.push_back(e);
            if (cut_) {
                at_ = all_.begin();
                break;
            }
        }
        if (at_ > all_.begin()) {
            // Nothing has been appended yet, so an empty piece does not mean the end.
            return true; // more to look at: the caller comes back
        }
        events_.assign(picking_.rbegin(), picking_.rend());
        picking_.clear();
        // Gives up the view; the picked events stay alive through their own references. From here
        // at_ indexes events_.
        all_ = {};
        at_ = 0;
        picked_ = true;
    }
    if (!header_) {
        out += "time,clock_s,event,cause,control,slot,range,old,new,detail\r\n";
        header_ = true;
    }
    // The size is checked between events, so a piece can exceed the bound by one event's rows.
    while (at_ < events_.size() && out.size() < pieceBytes) {
        const HistoryEvent& e = *events_[at_];
        const std::string head = csvField(localTime(e.unixMs)) + "," + seconds(e.clockMs) + "," +
                                 std::to_string(e.id) + "," + csvField(e.cause) + "," +
                                 csvField(e.control) + ",";
        std::size_t skip = at_ == 0 ? firstChange_ : 0;
        for (const auto& c : e.changes) {
            if (!filter_.inRange(c.slot)) {
                continue;
            }
            // Counted after the range test, as changesIn counts, so firstChange_ fits.
            if (skip > 0) {
                --skip;
                continue;
            }
            out += head + std::to_string(c.slot) + "," + csvField(rangeName(ranges_, c.slot)) +
                   "," + csvField(c.before) + "," + csvField(c.after) + "," + csvField(e.detail) +
                   "\r\n";
        }
        ++at_;
    }
    if (at_ >= events_.size()) {
        if (cut_) {
            out += "\"cut: an export holds the newest " + std::to_string(limit_) +
                   " changes; older ones that match are left out\"\r\n";
        }
        // The last piece still returns true; the next call returns false.
        done_ = true;
    }
    return true;
}

std::string localTime(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    std::tm utc{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
    gmtime_s(&utc, &seconds);
#else
    localtime_r(&seconds, &local);
    gmtime_r(&seconds, &utc);
#endif
    // The offset from UTC, from the two broken-down times (no time zone names needed); it changes
    // on the hour at most, and mktime is slow.
    thread_local std::int64_t cachedHour = -1;
    thread_local long cachedOffset = 0;
    const std::int64_t hour = unixMs / 3600000;
    if (hour != cachedHour) {
        // mktime reads the UTC fields as local time, so both need the same daylight-saving flag or
        // the offset would be an hour out in summer. Local 14:00 against UTC 12:00 gives 7200
        // seconds, "+02:00".
        utc.tm_isdst = local.tm_isdst;
        cachedOffset = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
        cachedHour = hour;
    }
    const long offset = cachedOffset;
    // The sign is printed separately: -12600 seconds becomes 210 minutes, "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(unixMs % 1000),
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return buffer;
}

} // namespace panelhost::web

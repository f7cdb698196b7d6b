/*
 * Turns a published state into the JSON texts a page gets: the full snapshot, the traffic log and
 * the history log. The snapshot is joined by hand around pieces that are JSON texts already, while
 * its traffic and history rows are built as JSON values by the same two entry functions the logs
 * use, then written out by jsonText. The state is only read here, and the two clock values in the
 * snapshot are taken at the time of the call.
 */
#include "published_state.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace panelhost::web {

using nlohmann::json;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char holds for 8-bit text where char is signed.
std::string lowerCase(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

} // namespace

// Measured on the steady clock, so setting the system time does not move it; a time before
// run.start gives a negative number.
std::int64_t webClockMs(const RunFacts& run, std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - run.start).count();
}

std::int64_t unixNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The -1 writes compact text without line breaks. The library's default error handler would throw
// on a byte that is not valid UTF-8; this one puts the replacement character in its place.
std::string jsonText(const json& j) {
    // Names from a facility may be any 8-bit text; the page gets valid UTF-8 whatever they hold.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json trafficEntryJson(const TrafficItem& item, const std::string& panelDirectory) {
    const CallRecord& e = item.record;
    // The layouts by name: where the server keeps them is none of the page's business.
    std::string text = trafficText(e);
    // An empty directory must be skipped: find would match it at every position and erase nothing,
    // so the loop would never end. The search resumes at the same position because the rest of the
    // text has moved up to it.
    if (!panelDirectory.empty()) {
        for (auto at = text.find(panelDirectory); at != std::string::npos;
             at = text.find(panelDirectory, at)) {
            text.erase(at, panelDirectory.size());
        }
    }
    json j{{"seq", e.seq},
           {"t", e.micros / 1000},
           {"at", item.unixMs},
           {"dir", e.direction == Direction::HostToScript ? "host>script" : "script>host"},
           {"type", e.typeCode() ? json(*e.typeCode()) : json(nullptr)},
           {"word", trafficWord(e)},
           {"text", std::move(text)}};
    // The page can tell two cases apart: no "reply" member when the call has none to show, and
    // null when trafficReply gives no value.
    if (trafficHasReply(e)) {
        const auto reply = trafficReply(e);
        j["reply"] = reply ? json(*reply) : json(nullptr);
    }
    return j;
}

json historyEventJson(const HistoryEvent& e) {
    json changes = json::array();
    // The list is capped but "count" below is not: an event of 300 changes sends the first 256 and
    // a count of 300.
    for (std::size_t i = 0; i < e.changes.size() && i < changesShown; ++i) {
        const auto& c = e.changes[i];
        changes.push_back({c.slot, c.before, c.after});
    }
    return {{"id", e.id},         {"at", e.unixMs},           {"clock", e.clockMs},
            {"cause", e.cause},   {"control", e.control},     {"detail", e.detail},
            {"changes", changes}, {"count", e.changes.size()}};
}

std::string snapshotText(const PublishedState& state) {
    const RunFacts& run = *state.run;
    json traffic = json::array();
    const TrafficView& log = state.traffic;
    // The min keeps the unsigned subtraction from wrapping in a short log, and the max keeps the
    // start within the view. With an end of 1000 the start is 600, or 700 if the view begins
    // there; with an end of 150 it is the view's beginning.
    for (std::uint64_t at =
             std::max(log.begin(), log.end() - std::min<std::uint64_t>(log.end(), trafficShown));
         at < log.end(); ++at) {
        traffic.push_back(trafficEntryJson(log[at], run.panelDirectory));
    }
    json history = json::array();
    for (const auto& e : latestEvents(state.history, run.ranges, {}, historyShown)) {
        history.push_back(historyEventJson(*e));
    }
    // The pieces are JSON texts already: the snapshot is written around them.
    std::string out = "{\"type\":\"snapshot\"," + *state.constants;
    out += ",\"now\":" + std::to_string(webClockMs(run, std::chrono::steady_clock::now()));
    out += ",\"nowUnix\":" + std::to_string(unixNowMs());
    out += ",\"clock\":" + std::to_string(state.clock);
    out += std::string(",\"running\":") + (state.running ? "true" : "false");
    out += ",\"timers\":" + *state.timers + "," + *state.problems;
    out += ",\"panels\":[";
    for (std::size_t i = 0; i < state.panels.size(); ++i) {
        const PanelPiece& p = *state.panels[i];
        out += (i ? "," : "") + p.head;
        for (std::size_t c = 0; c < p.controls.size(); ++c) {
            out += (c ? "," : "") + *p.controls[c];
        }
        // The head left both the panel's object and its list of controls open; they close here,
        // also for a panel without controls.
        out += "]}";
    }
    // Empty pieces are skipped together with their comma: pieces of "", A, "" and B give A,B. A
    // comma for each piece would make the JSON invalid.
    std::string values, marks;
    for (const auto& piece : state.slots) {
        if (!piece->values.empty()) {
            values += (values.empty() ? "" : ",") + piece->values;
        }
        if (!piece->marks.empty()) {
            marks += (marks.empty() ? "" : ",") + piece->marks;
        }
    }
    out += "],\"slots\":{" + values + "},\"changed\":{" + marks + "}";
    out += ",\"scenario\":" + *state.scenario;
    out += ",\"traffic\":" + jsonText(traffic);
    out += ",\"history\":" + jsonText(history);
    out += ",\"historyTotal\":" + std::to_string(state.history.size()) + "}";
    return out;
}

// Walks back from the newest entry, so it stops as soon as limit matches are found, then writes
// them in reverse to give oldest first. The index stays one above the entry read, so the unsigned
// counter does not pass below zero when the log begins at 0.
std::string trafficLogText(const PublishedState& state, const std::set<std::string>& words,
                           std::size_t limit) {
    std::set<std::string> wanted;
    for (const auto& w : words) {
        wanted.insert(lowerCase(w));
    }
    const TrafficView& log = state.traffic;
    std::vector<const TrafficItem*> picked;
    for (std::uint64_t at = log.end(); at > log.begin() && picked.size() < limit; --at) {
        const TrafficItem& item = log[at - 1];
        if (wanted.empty() || wanted.count(lowerCase(trafficWord(item.record)))) {
            picked.push_back(&item);
        }
    }
    json entries = json::array();
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
        entries.push_back(trafficEntryJson(**it, state.run->panelDirectory));
    }
    // The total is the size of the whole log, not of the matches: 3 entries picked out of 900
    // still give a total of 900.
    return jsonText({{"entries", std::move(entries)}, {"total", log.size()}});
}

std::string historyLogText(const PublishedState& state, const HistoryFilter& filter,
                           std::size_t limit) {
    json entries = json::array();
    for (const auto& e : latestEvents(state.history, state.run->ranges, filter, limit)) {
        entries.push_back(historyEventJson(*e));
    }
    return jsonText({{"entries", std::move(entries)}, {"total", state.history.size()}});
}

} // namespace panelhost::web

#include "live_state.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace panelhost::web {
namespace {

using nlohmann::json;

std::string dump(const json& j) {
    // Names from a facility may be any 8-bit text; the page gets valid UTF-8 whatever they hold.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::int64_t unixNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json controlJson(const ControlState& c) {
    json j{{"id", c.id},       {"kind", controlKindName(c.kind)}, {"section", c.section},
           {"label", c.label}, {"props", c.properties},           {"enabled", c.enabled}};
    if (c.kind == ControlKind::List) {
        j["entries"] = c.entries;
        j["selected"] = c.selected;
    }
    return j;
}

json panelJson(const PanelState& p) {
    json controls = json::array();
    for (const auto& c : p.controls) {
        controls.push_back(controlJson(c));
    }
    // The sheets in the order the layout names them, so that views can tell them apart by it.
    json sheets = json::array();
    for (const auto& [name, lit] : p.sheets) {
        sheets.push_back({name, lit});
    }
    return {{"id", p.id},       {"file", p.file},   {"title", p.title},
            {"shown", p.shown}, {"sheets", sheets}, {"controls", std::move(controls)}};
}

std::string lowerCase(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

json historyJson(const HistoryEvent& e) {
    json changes = json::array();
    for (std::size_t i = 0; i < e.changes.size() && i < LiveState::changesShown; ++i) {
        const auto& c = e.changes[i];
        changes.push_back({c.slot, c.before, c.after});
    }
    json j{{"id", e.id},         {"at", e.unixMs},           {"clock", e.clockMs},
           {"cause", e.cause},   {"control", e.control},     {"detail", e.detail},
           {"changes", changes}, {"count", e.changes.size()}};
    return j;
}

// What made the script write, from the call into it that was running.
const char* causeOf(const CallRecord& call) {
    switch (call.call()) {
    case Call::Press:
        return "press";
    case Call::Parent:
        return "parent command";
    case Call::Tick:
        return "timer";
    case Call::Revertive:
        return "revertive";
    case Call::Load:
        return "start-up";
    default:
        return "script";
    }
}

json problemJson(const Problem& p) {
    return {{"severity", p.severity == Severity::Error ? "error" : "warning"},
            {"text", formatProblem(p)}};
}

json timersJson(const Session& session) {
    json timers = json::array();
    for (const auto& [id, t] : session.host().timers()) {
        timers.push_back({{"id", id}, {"period", t.period}, {"dueIn", t.nextDue - session.now()}});
    }
    return timers;
}

json problemCounts(const Session& session) {
    const ProblemCounts counts = session.problemCounts();
    return {{"errors", counts.errors}, {"warnings", counts.warnings}};
}

} // namespace

LiveState::LiveState(Session& session, std::string sessionId)
    : session_(session), sessionId_(std::move(sessionId)), start_(std::chrono::steady_clock::now()),
      startUnixMs_(unixNowMs()), history_({}) {
    if (const Device* d = session.host().facility().viewedDevice()) {
        slotDevice_ = d->number;
        slotValues_ = d->slots;
        ranges_ = d->ranges;
        history_ = ChangeHistory(ranges_);
    }
    const std::string& dir = session.host().panelDirectoryText();
    if (!dir.empty()) {
        panelDirectory_ = dir + "/";
    }
    for (const auto& [id, p] : session.host().panels()) {
        panelFiles_[id] = p.file;
    }
    session_.addObserver(this);
}

LiveState::~LiveState() {
    session_.removeObserver(this);
}

std::int64_t LiveState::wallMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

std::int64_t LiveState::unixAt(std::uint64_t seq) const {
    auto it = std::lower_bound(stamps_.begin(), stamps_.end(), seq,
                               [](const auto& s, std::uint64_t v) { return s.first < v; });
    // What came before the web view started, its start-up, is stamped with its start.
    return it != stamps_.end() && it->first == seq ? it->second : startUnixMs_;
}

nlohmann::json LiveState::trafficJson(const CallRecord& e) const {
    // The layouts by name: where the server keeps them is none of the page's business.
    std::string text = trafficText(e);
    if (!panelDirectory_.empty()) {
        for (auto at = text.find(panelDirectory_); at != std::string::npos;
             at = text.find(panelDirectory_, at)) {
            text.erase(at, panelDirectory_.size());
        }
    }
    json j{{"seq", e.seq},
           {"t", e.micros / 1000},
           {"at", unixAt(e.seq)},
           {"dir", e.direction == Direction::HostToScript ? "host>script" : "script>host"},
           {"type", e.typeCode() ? json(*e.typeCode()) : json(nullptr)},
           {"word", trafficWord(e)},
           {"text", std::move(text)}};
    if (trafficHasReply(e)) {
        const auto reply = trafficReply(e);
        j["reply"] = reply ? json(*reply) : json(nullptr);
    }
    return j;
}

bool LiveState::shownSlot(int slot) const {
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const SlotRange& r) { return slot >= r.first && slot <= r.last; });
}

void LiveState::panelChanged(const std::string& panel) {
    dirtyPanels_.insert(panel);
}

void LiveState::controlChanged(const std::string& panel, const std::string& control) {
    dirtyControls_.emplace(panel, control);
}

void LiveState::slotChanged(int device, int slot) {
    if (!slotDevice_ || device != *slotDevice_) {
        return;
    }
    std::string after;
    if (const Device* driver = session_.host().facility().findByNumber(device)) {
        auto it = driver->slots.find(slot);
        if (it != driver->slots.end()) {
            after = it->second;
        }
    }
    const bool changed = slotValues_[slot] != after;
    recordChange(slot, after);
    if (changed && shownSlot(slot)) {
        marks_[slot] = {wallMs(), session_.host().inScriptCall() ? "panel" : "device"};
        dirtySlots_.insert(slot);
    }
}

void LiveState::beginPress(const std::string& panel, const std::string& control) {
    std::string name = control + ", panel " + panel;
    if (const PanelState* p = session_.host().findPanel(panel)) {
        if (const ControlState* c = p->find(control); c && !c->label.empty()) {
            name = c->label + " (" + name + ")";
        }
    }
    beginEvent("press", std::move(name));
}

void LiveState::beginEvent(std::string cause, std::string control, std::string detail) {
    commitEvent();
    OpenEvent e;
    e.event.cause = std::move(cause);
    e.event.control = std::move(control);
    e.event.detail = std::move(detail);
    e.explicitEvent = true;
    open_ = std::move(e);
}

void LiveState::endEvent() {
    commitEvent();
}

void LiveState::commitEvent() {
    if (!open_) {
        return;
    }
    history_.add(std::move(open_->event));
    open_.reset();
}

void LiveState::recordChange(int slot, const std::string& after) {
    std::string& known = slotValues_[slot];
    const bool inCall = session_.host().inScriptCall();
    const std::uint64_t group = inCall ? lastDelivered_.seq : 0;
    if (open_ && !open_->explicitEvent && open_->group != group) {
        commitEvent();
    }
    if (!open_) {
        OpenEvent e;
        e.group = group;
        e.event.cause = inCall ? causeOf(lastDelivered_) : "set slot";
        open_ = std::move(e);
    }
    HistoryEvent& e = open_->event;
    if (e.changes.empty()) {
        e.unixMs = unixNowMs();
        e.clockMs = session_.now();
        if (e.detail.empty()) {
            e.detail = inCall ? trafficText(lastDelivered_) : "set slot " + std::to_string(slot);
        }
    }
    auto [at, fresh] = open_->index.emplace(slot, e.changes.size());
    if (fresh) {
        e.changes.push_back({slot, known, after});
    } else {
        e.changes[at->second].after = after;
    }
    known = after;
}

void LiveState::timersChanged() {
    dirtyTimers_ = true;
}

void LiveState::traffic(const CallRecord& entry) {
    if (entry.direction == Direction::HostToScript && entry.call() != Call::HandBack) {
        lastDelivered_ = entry;
    }
    stamps_.emplace_back(entry.seq, unixNowMs());
    while (stamps_.size() > session_.traffic().capacity()) {
        stamps_.pop_front();
    }
    newTraffic_.push_back(entry);
    // An update carries no more than a page keeps.
    if (newTraffic_.size() >= 2 * trafficShown) {
        newTraffic_.erase(newTraffic_.begin(), newTraffic_.end() - trafficShown);
    }
}

void LiveState::problem(const Problem& problem) {
    newProblems_.push_back(problem);
}

std::string LiveState::snapshot() {
    json panels = json::array();
    for (const auto& [id, p] : session_.host().panels()) {
        panels.push_back(panelJson(p));
    }

    const Device* driver =
        slotDevice_ ? session_.host().facility().findByNumber(*slotDevice_) : nullptr;
    json ranges = json::array();
    json values = json::object();
    if (driver) {
        for (const auto& r : ranges_) {
            ranges.push_back(
                {{"first", r.first}, {"last", r.last}, {"label", r.name}, {"panel", r.panel}});
        }
        for (const auto& [slot, text] : driver->slots) {
            if (shownSlot(slot)) {
                values[std::to_string(slot)] = text;
            }
        }
    }
    json changed = json::object();
    for (const auto& [slot, c] : marks_) {
        changed[std::to_string(slot)] = {{"at", c.atMs}, {"by", c.by}};
    }

    const auto& log = session_.traffic().entries();
    json traffic = json::array();
    const std::size_t from = log.size() > trafficShown ? log.size() - trafficShown : 0;
    for (std::size_t i = from; i < log.size(); ++i) {
        traffic.push_back(trafficJson(log[i]));
    }

    json history = json::array();
    for (const auto& e : history_.latest({}, historyShown)) {
        history.push_back(historyJson(*e));
    }

    json problems = json::array();
    const auto& all = session_.problems();
    for (std::size_t i = all.size() > 20 ? all.size() - 20 : 0; i < all.size(); ++i) {
        problems.push_back(problemJson(all[i]));
    }

    json j{{"type", "snapshot"},
           {"session", sessionId_},
           {"library", session_.library() ? session_.library()->file().filename().string() : ""},
           {"now", wallMs()},
           {"nowUnix", unixNowMs()},
           {"clock", session_.now()},
           {"running", session_.running()},
           {"device",
            driver ? json{{"device", driver->number}, {"name", driver->name}} : json(nullptr)},
           {"ranges", std::move(ranges)},
           {"slots", std::move(values)},
           {"changed", std::move(changed)},
           {"panels", std::move(panels)},
           {"timers", timersJson(session_)},
           {"traffic", std::move(traffic)},
           {"trafficShown", trafficShown},
           {"history", std::move(history)},
           {"historyTotal", history_.size()},
           {"problems", std::move(problems)},
           {"problemCounts", problemCounts(session_)}};
    return dump(j);
}

std::optional<std::string> LiveState::takeUpdate() {
    if (open_ && !open_->explicitEvent) {
        commitEvent(); // a group of changes outside an event ends with the frame
    }
    if (dirtyPanels_.empty() && dirtyControls_.empty() && dirtySlots_.empty() && !dirtyTimers_ &&
        newTraffic_.empty() && newProblems_.empty() && history_.lastId() == historySent_) {
        return std::nullopt;
    }
    const EmulatedHost& host = session_.host();
    // A panel with the layout the pages already have changes only in whether it is shown; one
    // prepared from another layout file goes whole.
    json panels = json::array();
    std::set<std::string> whole;
    for (const auto& id : dirtyPanels_) {
        const PanelState* p = host.findPanel(id);
        if (!p) {
            continue;
        }
        auto known = panelFiles_.find(id);
        if (known != panelFiles_.end() && known->second == p->file) {
            panels.push_back({{"id", id}, {"shown", p->shown}});
        } else {
            panels.push_back(panelJson(*p));
            panelFiles_[id] = p->file;
            whole.insert(id);
        }
    }
    json controls = json::array();
    for (const auto& [panel, control] : dirtyControls_) {
        if (whole.count(panel)) {
            continue;
        }
        const PanelState* p = host.findPanel(panel);
        const ControlState* c = p ? p->find(control) : nullptr;
        if (c) {
            controls.push_back({{"panel", panel}, {"control", controlJson(*c)}});
        }
    }
    json slots = json::array();
    const Device* driver = slotDevice_ ? host.facility().findByNumber(*slotDevice_) : nullptr;
    for (int slot : dirtySlots_) {
        std::string text;
        if (driver) {
            auto it = driver->slots.find(slot);
            text = it != driver->slots.end() ? it->second : "";
        }
        const auto& c = marks_.at(slot);
        slots.push_back({{"slot", slot}, {"text", text}, {"at", c.atMs}, {"by", c.by}});
    }
    json traffic = json::array();
    const std::size_t skip =
        newTraffic_.size() > trafficShown ? newTraffic_.size() - trafficShown : 0;
    for (std::size_t i = skip; i < newTraffic_.size(); ++i) {
        traffic.push_back(trafficJson(newTraffic_[i]));
    }
    json history = json::array();
    const std::size_t fresh = static_cast<std::size_t>(history_.lastId() - historySent_);
    for (const auto& e : history_.latest({}, std::min(fresh, historyShown))) {
        history.push_back(historyJson(*e));
    }
    historySent_ = history_.lastId();
    json problems = json::array();
    for (const auto& p : newProblems_) {
        problems.push_back(problemJson(p));
    }

    // What a press changes on the panel comes first in the text, so that a page can draw it
    // before it has read the rest.
    json j{{"type", "update"},
           {"now", wallMs()},
           {"clock", session_.now()},
           {"running", session_.running()},
           {"panels", std::move(panels)},
           {"controls", std::move(controls)},
           {"slots", std::move(slots)},
           {"traffic", std::move(traffic)},
           {"history", std::move(history)},
           {"historyTotal", history_.size()},
           {"problems", std::move(problems)},
           {"problemCounts", problemCounts(session_)}};
    if (dirtyTimers_) {
        j["timers"] = timersJson(session_);
    }
    dirtyPanels_.clear();
    dirtyControls_.clear();
    dirtySlots_.clear();
    dirtyTimers_ = false;
    newTraffic_.clear();
    newProblems_.clear();
    return dump(j);
}

std::string LiveState::trafficLog(const std::set<std::string>& words, std::size_t limit) const {
    std::set<std::string> wanted;
    for (const auto& w : words) {
        wanted.insert(lowerCase(w));
    }
    const auto& log = session_.traffic().entries();
    std::vector<const CallRecord*> picked;
    for (auto it = log.rbegin(); it != log.rend() && picked.size() < limit; ++it) {
        if (wanted.empty() || wanted.count(lowerCase(trafficWord(*it)))) {
            picked.push_back(&*it);
        }
    }
    json entries = json::array();
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
        entries.push_back(trafficJson(**it));
    }
    return dump({{"entries", std::move(entries)}, {"total", log.size()}});
}

std::string LiveState::historyLog(const HistoryFilter& filter, std::size_t limit) {
    json entries = json::array();
    for (const auto& e : history_.latest(filter, limit)) {
        entries.push_back(historyJson(*e));
    }
    return dump({{"entries", std::move(entries)}, {"total", history_.size()}});
}

HistoryCsv LiveState::historyCsv(const HistoryFilter& filter) {
    return HistoryCsv(ranges_, history_.all(), filter);
}

} // namespace panelhost::web

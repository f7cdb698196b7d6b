#include "live_state.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace panelhost::web {
namespace {

using nlohmann::json;

std::string dump(const json& j) {
    // Names from a facility may be any 8-bit text; the page gets valid UTF-8 whatever they hold.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json controlJson(const ControlState& c) {
    json j{{"id", c.id},
           {"kind", controlKindName(c.kind)},
           {"section", c.section},
           {"props", c.properties},
           {"enabled", c.enabled}};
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
    return {{"id", p.id},       {"file", p.file},     {"title", p.title},
            {"shown", p.shown}, {"sheets", p.sheets}, {"controls", std::move(controls)}};
}

json trafficJson(const TrafficEntry& e) {
    json j{{"seq", e.seq},
           {"t", e.timeMs},
           {"dir", e.direction == Direction::HostToScript ? "host>script" : "script>host"},
           {"type", e.type},
           {"word", commandWord(e.text)},
           {"text", e.text}};
    if (e.hasReply) {
        j["reply"] = e.reply ? json(*e.reply) : json(nullptr);
    }
    return j;
}

std::string lowerCase(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

json problemJson(const Problem& p) {
    return {{"severity", p.severity == Severity::Error ? "error" : "warning"},
            {"text", formatProblem(p)}};
}

} // namespace

std::string commandWord(const std::string& text) {
    std::size_t n = 0;
    while (n < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_')) {
        ++n;
    }
    return text.substr(0, n);
}

LiveState::LiveState(Session& session)
    : session_(session), start_(std::chrono::steady_clock::now()) {
    if (const Device* d = session.host().facility().viewedDevice()) {
        slotDevice_ = d->number;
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

bool LiveState::shownSlot(int slot) const {
    const Device* driver =
        slotDevice_ ? session_.host().facility().findByNumber(*slotDevice_) : nullptr;
    if (!driver) {
        return false;
    }
    for (const auto& r : driver->ranges) {
        if (slot >= r.first && slot <= r.last) {
            return true;
        }
    }
    return false;
}

void LiveState::panelChanged(const std::string& panel) {
    dirtyPanels_.insert(panel);
}

void LiveState::controlChanged(const std::string& panel, const std::string& control) {
    dirtyControls_.emplace(panel, control);
}

void LiveState::slotChanged(int device, int slot) {
    if (slotDevice_ && device == *slotDevice_ && shownSlot(slot)) {
        changes_[slot] = {wallMs(), session_.host().inScriptCall() ? "panel" : "infodriver"};
        dirtySlots_.insert(slot);
    }
}

void LiveState::timersChanged() {
    dirtyTimers_ = true;
}

void LiveState::traffic(const TrafficEntry& entry) {
    newTraffic_.push_back(entry);
}

void LiveState::problem(const Problem& problem) {
    newProblems_.push_back(problem);
}

namespace {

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

std::string LiveState::snapshot(std::uint64_t seq) const {
    json panels = json::array();
    for (const auto& [id, p] : session_.host().panels()) {
        panels.push_back(panelJson(p));
    }

    const Device* driver =
        slotDevice_ ? session_.host().facility().findByNumber(*slotDevice_) : nullptr;
    json ranges = json::array();
    json values = json::object();
    if (driver) {
        for (const auto& r : driver->ranges) {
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
    for (const auto& [slot, c] : changes_) {
        changed[std::to_string(slot)] = {{"at", c.atMs}, {"by", c.by}};
    }

    const auto& log = session_.traffic().entries();
    json traffic = json::array();
    const std::size_t from = log.size() > trafficShown ? log.size() - trafficShown : 0;
    for (std::size_t i = from; i < log.size(); ++i) {
        traffic.push_back(trafficJson(log[i]));
    }

    json problems = json::array();
    const auto& all = session_.problems();
    for (std::size_t i = all.size() > 20 ? all.size() - 20 : 0; i < all.size(); ++i) {
        problems.push_back(problemJson(all[i]));
    }

    json j{{"type", "snapshot"},
           {"seq", seq},
           {"library", session_.library() ? session_.library()->file().filename().string() : ""},
           {"now", wallMs()},
           {"clock", session_.now()},
           {"running", session_.running()},
           {"infodriver",
            driver ? json{{"device", driver->number}, {"name", driver->name}} : json(nullptr)},
           {"ranges", std::move(ranges)},
           {"slots", std::move(values)},
           {"changed", std::move(changed)},
           {"panels", std::move(panels)},
           {"timers", timersJson(session_)},
           {"traffic", std::move(traffic)},
           {"trafficShown", trafficShown},
           {"problems", std::move(problems)},
           {"problemCounts", problemCounts(session_)}};
    return dump(j);
}

std::optional<std::string> LiveState::takeUpdate() {
    if (dirtyPanels_.empty() && dirtyControls_.empty() && dirtySlots_.empty() && !dirtyTimers_ &&
        newTraffic_.empty() && newProblems_.empty()) {
        return std::nullopt;
    }
    const EmulatedHost& host = session_.host();
    json panels = json::array();
    for (const auto& id : dirtyPanels_) {
        if (const PanelState* p = host.findPanel(id)) {
            panels.push_back(panelJson(*p));
        }
    }
    json controls = json::array();
    for (const auto& [panel, control] : dirtyControls_) {
        if (dirtyPanels_.count(panel)) {
            continue; // sent whole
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
        const auto& c = changes_.at(slot);
        slots.push_back({{"slot", slot}, {"text", text}, {"at", c.atMs}, {"by", c.by}});
    }
    json traffic = json::array();
    for (const auto& e : newTraffic_) {
        traffic.push_back(trafficJson(e));
    }
    json problems = json::array();
    for (const auto& p : newProblems_) {
        problems.push_back(problemJson(p));
    }

    json j{{"type", "update"},
           {"now", wallMs()},
           {"clock", session_.now()},
           {"running", session_.running()},
           {"panels", std::move(panels)},
           {"controls", std::move(controls)},
           {"slots", std::move(slots)},
           {"traffic", std::move(traffic)},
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
    std::vector<const TrafficEntry*> picked;
    for (auto it = log.rbegin(); it != log.rend() && picked.size() < limit; ++it) {
        if (wanted.empty() || wanted.count(lowerCase(commandWord(it->text)))) {
            picked.push_back(&*it);
        }
    }
    json entries = json::array();
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
        entries.push_back(trafficJson(**it));
    }
    return dump({{"entries", std::move(entries)}, {"total", log.size()}});
}

} // namespace panelhost::web

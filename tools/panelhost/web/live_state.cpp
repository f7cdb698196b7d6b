/*
 * Turns what the session reports into two products: JSON updates holding only the changes, and a
 * whole state made of shared pieces for reads. The session's callbacks mark what changed in two
 * separate sets of notes: the dirty ones, which takeUpdate empties, and the piece ones, which
 * remakePieces empties for publish. Either can therefore run without losing the other's work. Slot
 * changes also pass through recordChange, which gathers them in one open event until commitEvent
 * adds it to the history. An event still open is missing from a published history, so takeUpdate,
 * which closes a group made outside beginEvent and endEvent, has to run before publish for that
 * row to show.
 */
#include "live_state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace panelhost::web {
namespace {

using nlohmann::json;

json controlJson(const ControlState& c) {
    json j{{"id", c.id},       {"kind", controlKindName(c.kind)}, {"section", c.section},
           {"label", c.label}, {"props", c.properties},           {"enabled", c.enabled}};
    // The entries and selected members exist for lists alone, so a reader has to check the kind or
    // their presence first.
    if (c.kind == ControlKind::List) {
        j["entries"] = c.entries;
        j["selected"] = c.selected;
    }
    return j;
}

// With its controls, or without them for a text that they follow.
json panelJson(const PanelState& p, bool withControls = true) {
    // The sheets in the order the layout names them, so that views can tell them apart by it.
    json sheets = json::array();
    for (const auto& [name, lit] : p.sheets) {
        // Each sheet becomes a pair in an array, as in ["name", lit]. A json object would sort its
        // members by name and lose the layout's order.
        sheets.push_back({name, lit});
    }
    json j{
        {"id", p.id}, {"file", p.file}, {"title", p.title}, {"shown", p.shown}, {"sheets", sheets}};
    if (withControls) {
        json controls = json::array();
        for (const auto& c : p.controls) {
            controls.push_back(controlJson(c));
        }
        j["controls"] = std::move(controls);
    }
    return j;
}

// What made the script write, from the call into it that was running.
const char* causeOf(const CallRecord& call) {
    // The results are string literals, so the pointer stays valid for the whole run.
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
    // Two levels reach the pages: whatever is not an Error is shown as a warning.
    return {{"severity", p.severity == Severity::Error ? "error" : "warning"},
            {"text", formatProblem(p)}};
}

json timersJson(const Session& session) {
    json timers = json::array();
    for (const auto& [id, t] : session.host().timers()) {
        // dueIn is counted from the session's clock at this moment: a timer due at 1500 with the
        // clock at 1200 gives 300. The text ages as the clock moves on, even if no timer changes.
        timers.push_back({{"id", id}, {"period", t.period}, {"dueIn", t.nextDue - session.now()}});
    }
    return timers;
}

json problemCounts(const Session& session) {
    const ProblemCounts counts = session.problemCounts();
    return {{"errors", counts.errors}, {"warnings", counts.warnings}};
}

} // namespace

// Takes in what the session already holds before it starts to observe, so that later callbacks are
// compared with a full picture. The session is held by reference and has to outlive this object.
LiveState::LiveState(Session& session, std::string sessionId)
    : session_(session), run_(std::make_shared<RunFacts>()), history_({}) {
    run_->sessionId = std::move(sessionId);
    run_->start = std::chrono::steady_clock::now();
    // Without a viewed device slotDevice_ stays empty: slotChanged then ignores its calls, the
    // ranges are empty and no slot pieces are made.
    if (const Device* d = session.host().facility().viewedDevice()) {
        slotDevice_ = d->number;
        // The texts at the start are the "before" of each slot's first change.
        slotValues_ = d->slots;
        run_->ranges = d->ranges;
        history_ = ChangeHistory(run_->ranges);
    }
    const std::string& dir = session.host().panelDirectoryText();
    if (!dir.empty()) {
        run_->panelDirectory = dir + "/";
    }
    // What came before the web view started, its start-up, is stamped with its start.
    const std::int64_t started = unixNowMs();
    for (const auto& entry : session.traffic().entries()) {
        traffic_.push({entry, started});
    }
    // Start-up entries count as sent: they reach a page through the published state, not through
    // the first update.
    trafficSent_ = traffic_.end();
    for (const auto& [id, p] : session.host().panels()) {
        // Noting the layout now lets the first update of such a panel send just its id and whether
        // it is shown.
        panelFiles_[id] = p.file;
        piecePanels_.insert(id);
    }
    for (const auto& r : run_->ranges) {
        // Marks the pieces that a range touches, both ends included. If slotsAPiece were 100, a
        // range of 150 to 320 would mark pieces 1, 2 and 3. Ranges that share a piece mark it
        // once, as this is a set.
        for (int piece = r.first / slotsAPiece; piece <= r.last / slotsAPiece; ++piece) {
            pieceSlots_.insert(piece);
        }
    }
    // What stays for the run.
    const Device* driver =
        slotDevice_ ? session.host().facility().findByNumber(*slotDevice_) : nullptr;
    json ranges = json::array();
    if (driver) {
        for (const auto& r : run_->ranges) {
            ranges.push_back(
                {{"first", r.first}, {"last", r.last}, {"label", r.name}, {"panel", r.panel}});
        }
    }
    const std::string constants = jsonText(
        {{"session", run_->sessionId},
         {"library", session.library() ? session.library()->file().filename().string() : ""},
         {"device",
          driver ? json{{"device", driver->number}, {"name", driver->name}} : json(nullptr)},
         {"ranges", std::move(ranges)},
         {"trafficShown", trafficShown}});
    // Cuts off the outer braces, leaving bare members that can be set inside a larger object:
    // {"a":1} has 7 characters, and the 5 from index 1 are "a":1.
    constants_ = std::make_shared<const std::string>(constants.substr(1, constants.size() - 2));
    // Valid JSON for no scenario, so that it can be embedded before scenarioChanged is first
    // called.
    scenarioText_ = std::make_shared<const std::string>("null");
    // Observing starts once the fields the callbacks use are filled. The publish after it then
    // builds the first state from the pieces marked above.
    session_.addObserver(this);
    publish();
}

LiveState::~LiveState() {
    // The session was given a plain pointer to this object, which must not be called after it is
    // gone.
    session_.removeObserver(this);
}

std::int64_t LiveState::wallMs() const {
    return webClockMs(*run_, std::chrono::steady_clock::now());
}

bool LiveState::shownSlot(int slot) const {
    const auto& ranges = run_->ranges;
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const SlotRange& r) { return slot >= r.first && slot <= r.last; });
}

// Marks the panel twice, for the next update and for the next published state. Only its id is
// kept: the state is read when the text is made, so several changes in between cost one entry.
void LiveState::panelChanged(const std::string& panel) {
    dirtyPanels_.insert(panel);
    piecePanels_.insert(panel);
    pieceChanged_ = true;
}

void LiveState::controlChanged(const std::string& panel, const std::string& control) {
    dirtyControls_.emplace(panel, control);
    pieceControls_.emplace(panel, control);
    pieceChanged_ = true;
}

void LiveState::slotChanged(int device, int slot) {
    if (!slotDevice_ || device != *slotDevice_) {
        return;
    }
    // The callback carries no text, so the new one is read from the device, which must already
    // hold it. A slot the device does not have counts as empty text.
    std::string after;
    if (const Device* driver = session_.host().facility().findByNumber(device)) {
        auto it = driver->slots.find(slot);
        if (it != driver->slots.end()) {
            after = it->second;
        }
    }
    // Compared before recordChange, which overwrites the known text with the new one; afterwards
    // the two would be equal and no change would be marked.
    const bool changed = slotValues_[slot] != after;
    recordChange(slot, after);
    if (changed && shownSlot(slot)) {
        // The mark goes in before the slot is listed as dirty, because takeUpdate looks it up with
        // at(), which throws if there is none.
        marks_[slot] = {wallMs(), session_.host().inScriptCall() ? "panel" : "device"};
        dirtySlots_.insert(slot);
        pieceSlots_.insert(slot / slotsAPiece);
        pieceChanged_ = true;
    }
}

void LiveState::beginPress(const std::string& panel, const std::string& control) {
    // Control m1 on panel main gives "m1, panel main", or "Mute (m1, panel main)" if its label is
    // Mute. An unknown panel or control keeps the plain form.
    std::string name = control + ", panel " + panel;
    if (const PanelState* p = session_.host().findPanel(panel)) {
        if (const ControlState* c = p->find(control); c && !c->label.empty()) {
            name = c->label + " (" + name + ")";
        }
    }
    beginEvent("press", std::move(name));
}

void LiveState::beginEvent(std::string cause, std::string control, std::string detail) {
    // Events do not nest: one still open, explicit or not, ends here and becomes its own history
    // row.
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
    // A new history row alone has to make publish build a new state.
    pieceChanged_ = true;
}

// Adds a change to the open event, or opens one for it. In a script call the cause and the group
// come from lastDelivered_, so traffic() must have reported the call before its slot writes arrive
// here.
void LiveState::recordChange(int slot, const std::string& after) {
    std::string& known = slotValues_[slot];
    const bool inCall = session_.host().inScriptCall();
    const std::uint64_t group = inCall ? lastDelivered_.seq : 0;
    // Outside an explicit event, changes from another call start a new row: writes made in call 7
    // and then in call 8 give two. An explicit event takes changes from whatever call they come.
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
    // The row is stamped at its first change, not when the event was opened, and a detail given to
    // beginEvent is kept.
    if (e.changes.empty()) {
        e.unixMs = unixNowMs();
        e.clockMs = session_.now();
        if (e.detail.empty()) {
            e.detail = inCall ? trafficText(lastDelivered_) : "set slot " + std::to_string(slot);
        }
    }
    // emplace leaves an existing entry alone and returns it, so a slot has one change per event.
    // Going from A to B to C inside one press is kept as before A, after C.
    auto [at, fresh] = open_->index.emplace(slot, e.changes.size());
    if (fresh) {
        e.changes.push_back({slot, known, after});
    } else {
        e.changes[at->second].after = after;
    }
    // Comes last, since the entry pushed above copies the old text as its "before".
    known = after;
}

void LiveState::timersChanged() {
    dirtyTimers_ = true;
    pieceTimers_ = true;
    pieceChanged_ = true;
}

void LiveState::traffic(const CallRecord& entry) {
    // A HandBack is logged like other traffic but does not become the cause, so later writes stay
    // credited to the call delivered before it.
    if (entry.direction == Direction::HostToScript && entry.call() != Call::HandBack) {
        lastDelivered_ = entry;
    }
    traffic_.push({entry, unixNowMs()});
    // Dropping from the front can pass entries not yet sent; takeUpdate therefore never starts
    // before traffic_.begin().
    while (traffic_.size() > session_.traffic().capacity()) {
        traffic_.dropFront();
    }
    pieceChanged_ = true;
}

void LiveState::problem(const Problem& problem) {
    newProblems_.push_back(problem);
    pieceProblems_ = true;
    pieceChanged_ = true;
}

void LiveState::scenarioChanged(const json& scenario) {
    scenarioText_ = std::make_shared<const std::string>(jsonText(scenario));
    dirtyScenario_ = true;
    pieceChanged_ = true;
}

// Makes the opening part of a panel's JSON, such as {"id":"p1", ... ,"controls":[ with the array
// left open. Whoever writes it out has to add the control texts, separated by commas, and then
// close the array and the object.
std::string LiveState::panelHead(const PanelState& p) {
    json head = panelJson(p, false);
    std::string text = jsonText(head);
    text.back() = ','; // the controls follow
    return text + "\"controls\":[";
}

std::shared_ptr<const PanelPiece> LiveState::panelPiece(const PanelState& p) const {
    auto piece = std::make_shared<PanelPiece>();
    piece->file = p.file;
    piece->head = panelHead(p);
    // The texts keep the order of p.controls, as remakePieces finds a control's text by its index
    // there.
    for (const auto& c : p.controls) {
        piece->controls.push_back(std::make_shared<const std::string>(jsonText(controlJson(c))));
    }
    return piece;
}

std::shared_ptr<const SlotPiece> LiveState::slotPiece(int piece) const {
    const Device* driver =
        slotDevice_ ? session_.host().facility().findByNumber(*slotDevice_) : nullptr;
    auto out = std::make_shared<SlotPiece>();
    for (int slot = piece * slotsAPiece; slot < (piece + 1) * slotsAPiece; ++slot) {
        if (!driver || !shownSlot(slot)) {
            continue;
        }
        // Values and marks are bare members joined by commas, such as "12":"text","13":"more",
        // without braces. A slot absent from the device has no value but can still have a mark.
        // Slots outside the shown ranges are left out of both.
        const std::string key = "\"" + std::to_string(slot) + "\":";
        if (auto it = driver->slots.find(slot); it != driver->slots.end()) {
            out->values += (out->values.empty() ? "" : ",") + key + jsonText(it->second);
        }
        if (auto m = marks_.find(slot); m != marks_.end()) {
            out->marks += (out->marks.empty() ? "" : ",") + key +
                          jsonText({{"at", m->second.atMs}, {"by", m->second.by}});
        }
    }
    return out;
}

void LiveState::remakePieces() {
    const EmulatedHost& host = session_.host();
    for (const auto& id : piecePanels_) {
        const PanelState* p = host.findPanel(id);
        auto known = panelPieces_.find(id);
        if (!p) {
            panelPieces_.erase(id);
        } else if (known != panelPieces_.end() && known->second->file == p->file) {
            // Shown or removed, its layout as it was: its head alone changed (its controls'
            // changes come one by one).
            auto piece = std::make_shared<PanelPiece>(*known->second);
            piece->head = panelHead(*p);
            known->second = std::move(piece);
        } else {
            panelPieces_[id] = panelPiece(*p);
        }
    }
    for (const auto& [panel, control] : pieceControls_) {
        auto known = panelPieces_.find(panel);
        const PanelState* p = host.findPanel(panel);
        const ControlState* c = p ? p->find(control) : nullptr;
        if (piecePanels_.count(panel) || known == panelPieces_.end() || !c) {
            continue;
        }
        // Pieces are replaced, not edited, because states published earlier share them. The copy
        // is cheap: it holds pointers to the control texts, and only one of those is exchanged.
        auto piece = std::make_shared<PanelPiece>(*known->second);
        // The control's index, from its address within the vector, so find() has to return a
        // pointer into p->controls itself. The check below skips an index the piece does not have.
        const auto at = static_cast<std::size_t>(c - p->controls.data());
        if (at < piece->controls.size()) {
            piece->controls[at] = std::make_shared<const std::string>(jsonText(controlJson(*c)));
        }
        known->second = std::move(piece);
    }
    for (int piece : pieceSlots_) {
        slotPieces_[piece] = slotPiece(piece);
    }
    if (pieceTimers_) {
        timersText_ = std::make_shared<const std::string>(jsonText(timersJson(session_)));
    }
    if (pieceProblems_) {
        json problems = json::array();
        const auto& all = session_.problems();
        // Keeps the last 20 problems: with 25 the loop starts at index 5, and with 20 or fewer at
        // 0, which also avoids an unsigned underflow.
        for (std::size_t i = all.size() > 20 ? all.size() - 20 : 0; i < all.size(); ++i) {
            problems.push_back(problemJson(all[i]));
        }
        // Two bare members in one text, to be set inside a larger object. The counts come from the
        // session and can exceed the 20 problems listed.
        problemsText_ = std::make_shared<const std::string>(
            "\"problems\":" + jsonText(problems) +
            ",\"problemCounts\":" + jsonText(problemCounts(session_)));
    }
    piecePanels_.clear();
    pieceControls_.clear();
    pieceSlots_.clear();
    pieceTimers_ = false;
    pieceProblems_ = false;
}

std::shared_ptr<const PublishedState> LiveState::publish() {
    // The clock, the running flag and the action count are compared here because no callback marks
    // them in pieceChanged_. When all agree, the caller gets the same object, with its old version
    // and time.
    if (published_ && !pieceChanged_ && published_->clock == session_.now() &&
        published_->running == session_.running() && published_->actions == actions_) {
        return published_;
    }
    remakePieces();
    auto state = std::make_shared<PublishedState>();
    state->version = ++version_;
    state->actions = actions_;
    state->at = std::chrono::steady_clock::now();
    state->run = run_;
    state->constants = constants_;
    state->timers = timersText_;
    state->problems = problemsText_;
    state->scenario = scenarioText_;
    state->clock = session_.now();
    state->running = session_.running();
    // Copies pointers only, so unchanged pieces are shared between states. Both maps are sorted,
    // which puts panels in order of id and slots in order of piece number.
    for (const auto& [id, piece] : panelPieces_) {
        state->panels.push_back(piece);
    }
    for (const auto& [n, piece] : slotPieces_) {
        state->slots.push_back(piece);
    }
    state->traffic = traffic_.view();
    state->history = history_.all();
    pieceChanged_ = false;
    published_ = state;
    return state;
}

std::optional<std::string> LiveState::takeUpdate() {
    // An explicit event stays open until endEvent: its slots can go out in this update and its
    // history row in a later one.
    if (open_ && !open_->explicitEvent) {
        commitEvent(); // a group of changes outside an event ends with the frame
    }
    // A moved clock or a changed running flag does not make an update on its own; both travel with
    // the next one that has other news.
    if (dirtyPanels_.empty() && dirtyControls_.empty() && dirtySlots_.empty() && !dirtyTimers_ &&
        !dirtyScenario_ && traffic_.end() == trafficSent_ && newProblems_.empty() &&
        history_.lastId() == historySent_) {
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
        // A panel sent whole already holds its controls as they are now.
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
    // Starts at the latest of three points: the first unsent entry, the oldest one kept, and
    // trafficShown before the end. If trafficShown were 200, with 700 sent and the end at 950, it
    // would start at 750. The inner min stops the unsigned subtraction from wrapping: an end of 30
    // gives 0.
    const std::uint64_t from =
        std::max({trafficSent_, traffic_.begin(),
                  traffic_.end() - std::min<std::uint64_t>(traffic_.end(), trafficShown)});
    for (std::uint64_t at = from; at < traffic_.end(); ++at) {
        traffic.push_back(trafficEntryJson(traffic_[at], run_->panelDirectory));
    }
    trafficSent_ = traffic_.end();
    json history = json::array();
    // Row numbers only grow, so the difference is the count of new rows: a last row of 12 with 9
    // sent gives 3. More than historyShown are cut to that number.
    const std::size_t fresh = static_cast<std::size_t>(history_.lastId() - historySent_);
    for (const auto& e : history_.latest({}, std::min(fresh, historyShown))) {
        history.push_back(historyEventJson(*e));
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
    // Timers and the scenario are present only if they changed, so a page has to take their
    // absence as no change.
    if (dirtyTimers_) {
        j["timers"] = timersJson(session_);
    }
    if (dirtyScenario_) {
        // Parsed back so that it goes in as a JSON value and not as a quoted string.
        j["scenario"] = json::parse(*scenarioText_);
    }
    // Only the update's own notes are emptied; those for the published pieces wait for
    // remakePieces.
    dirtyPanels_.clear();
    dirtyControls_.clear();
    dirtySlots_.clear();
    dirtyTimers_ = false;
    dirtyScenario_ = false;
    newProblems_.clear();
    return jsonText(j);
}

} // namespace panelhost::web

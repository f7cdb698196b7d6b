// The control family: TP sets a property of a control (or clears a list, or picks its entry),
// TG asks for one, CE and CD enable and disable a control, XI lists a panel's control ids.
#include <algorithm>

#include "copy_text.h"
#include "emulated_host.h"
#include "quote.h"

namespace panelhost {

// XI names only a panel, so it is handled before a control is looked up. TG and any failed change
// return before the observers' loop, which therefore runs only for commands that were carried out,
// even when the new value equals the old.
EmulatedHost::Answer EmulatedHost::controlCommand(const HostCommand& c, std::string_view text) {
    if (c.word() == Word::XI) {
        return listControls(c, text);
    }
    ControlState* control = addressControl(c.panel(), c.control(), text);
    if (!control) {
        return {};
    }
    // addressControl has just succeeded, so addressed_ describes this very control and its
    // panelState is the panel it stands on.
    const PanelState* panel = addressed_.panelState;
    if (c.word() == Word::TG) {
        return controlProperty(*control, c.text(Field::Property));
    }
    if (c.word() == Word::CE || c.word() == Word::CD) {
        control->enabled = c.word() == Word::CE;
    } else if (!setControl(*control, c.setting(), text)) {
        return {};
    }
    for (auto* o : observers_) {
        o->controlChanged(panel->id, control->id);
    }
    return {};
}

EmulatedHost::Answer EmulatedHost::listControls(const HostCommand& c, std::string_view text) {
    PanelState* panel = panelFor(c.panel(), text);
    if (!panel) {
        return {};
    }
    const std::string_view filter = c.text(Field::Filter);
    std::string ids;
    for (const auto& control : panel->controls) {
        // The filter is a prefix: "BT" keeps "BT1" but not "B", whose shortened text is still "B".
        // An empty filter keeps every control.
        if (std::string_view(control.id).substr(0, filter.size()) == filter) {
            ids += (ids.empty() ? "" : ",") + control.id;
        }
    }
    // No match gives no reply at all, not an empty one.
    if (ids.empty()) {
        return {};
    }
    return {ids};
}

// Remembers the last control found, so a run of commands to the same one skips both lookups. The
// kept pointers hold only while that panel and its controls stay where they are; code that removes
// or moves them must reset addressed_.state.
ControlState* EmulatedHost::addressControl(std::string_view panelId, std::string_view controlId,
                                           std::string_view text) {
    AddressedControl& a = addressed_;
    if (a.state != nullptr && a.control == controlId && a.panel == panelId) {
        return a.state;
    }
    // Cleared before the search, so a failed lookup leaves no earlier control to be matched later.
    // The value pointer goes too, since it points into the former control's properties.
    a.state = nullptr;
    a.value = nullptr;
    PanelState* panel = panelFor(panelId, text);
    ControlState* control = panel ? controlFor(*panel, controlId, text) : nullptr;
    if (control != nullptr) {
        a.panel.assign(panelId);
        a.control.assign(controlId);
        a.panelState = panel;
        a.state = control;
    }
    return control;
}

// Gives the stored text of a property, creating an empty one on first use. The reference is
// remembered only for the control in addressed_, and code that erases a property must clear that
// pointer as well.
std::string& EmulatedHost::propertyValue(ControlState& control, std::string_view property) {
    AddressedControl& a = addressed_;
    const bool addressed = a.state == &control;
    if (addressed && a.value != nullptr && a.property == property) {
        return *a.value;
    }
    auto it = control.properties.find(property);
    if (it == control.properties.end()) {
        it = control.properties.emplace(property, std::string()).first;
    }
    if (addressed) {
        a.property.assign(property);
        a.value = &it->second;
    }
    return it->second;
}

// Null means the problem has already been reported, so callers only have to stop.
ControlState* EmulatedHost::controlFor(PanelState& panel, std::string_view id,
                                       std::string_view text) {
    ControlState* control = panel.find(id);
    if (!control) {
        report(Rule::Addressing,
               "no control '" + std::string(id) + "' on panel '" + panel.id + "' (" + panel.file +
                   ")",
               text);
    }
    return control;
}

EmulatedHost::Answer EmulatedHost::controlProperty(const ControlState& control,
                                                   std::string_view property) {
    auto value = [&](std::string_view p) -> std::string {
        // The enabled state and the selection live in fields of their own, so they are answered
        // before the stored properties are consulted. An index of -1 gives an empty text; any
        // other must lie within entries.
        if (p == "enabled") {
            return control.enabled ? "1" : "0";
        }
        if (p == "selected") {
            return control.selected >= 0 ? control.entries[control.selected] : "";
        }
        return control.property(p);
    };
    if (property == "all") {
        // For an enabled control with one property the reply is "enabled=1", a line break, then
        // for example "colour=red".
        std::string all = "enabled=" + value("enabled");
        for (const auto& [k, v] : control.properties) {
            all += "\n" + k + "=" + v;
        }
        return {all};
    }
    return {std::string(property) + "=" + value(property)};
}

// True means the control was changed and the observers are to be told; false follows a reported
// problem.
bool EmulatedHost::setControl(ControlState& control, std::string_view setting,
                              std::string_view text) {
    if (setting == "clear") {
        control.entries.clear();
        // The selection is an index into the entries just removed, so it must go with them.
        control.selected = -1;
        return true;
    }
    const auto eq = setting.find('=');
    if (eq == std::string_view::npos) {
        report(Rule::Addressing, "unknown bare text " + quote(setting) + " for a control", text);
        return false;
    }
    // Only the first '=' divides: "caption=a=b" sets caption to "a=b".
    const std::string_view property = setting.substr(0, eq), value = setting.substr(eq + 1);
    if (property == "add") {
        if (control.kind != ControlKind::List) {
            report(Rule::Addressing, "an entry added to '" + control.id + "', which is no list",
                   text);
        }
        control.entries.emplace_back(value);
        return true;
    }
    if (property == "selected") {
        return selectEntryNamed(control, value, text);
    }
    if (property.empty()) {
        report(Rule::Addressing, "a property with an empty name", text);
        return false;
    }
    copyText(propertyValue(control, property), value);
    return true;
}

bool EmulatedHost::selectEntryNamed(ControlState& control, std::string_view entry,
                                    std::string_view text) {
    if (entry == "none") {
        control.selected = -1;
        return true;
    }
    // Among equal entries the first is taken: in A, B, A the name "A" selects index 0. A name not
    // found leaves the selection as it was.
    auto it = std::find(control.entries.begin(), control.entries.end(), entry);
    if (it == control.entries.end()) {
        report(Rule::Addressing, "no entry " + quote(entry) + " to select in '" + control.id + "'",
               text);
        return false;
    }
    control.selected = static_cast<int>(it - control.entries.begin());
    return true;
}

// Selects by position for a caller other than the script, so a bad panel, control or index is
// ignored without a problem. With three entries, -1 to 2 is accepted, -1 meaning none; an empty
// list takes only -1.
void EmulatedHost::selectEntry(std::string_view panel, std::string_view control, int index) {
    PanelState* p = panelNamed(panel);
    ControlState* c = p ? p->find(control) : nullptr;
    if (!c || index < -1 || index >= static_cast<int>(c->entries.size())) {
        return;
    }
    c->selected = index;
    for (auto* o : observers_) {
        o->controlChanged(p->id, c->id);
    }
}

} // namespace panelhost

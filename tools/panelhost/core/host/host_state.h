// What the emulated host keeps for the script, as its commands leave it: the panels with their
// controls, the registrations, the timers. The facility's devices and slots are the Facility's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "id_index.h"
#include "layout.h"

namespace panelhost {

struct ControlState {
    std::string id;
    ControlKind kind = ControlKind::Button;
    std::string section;
    std::string label; // the layout's readable name, for views
    // "text", "statesheet", "value", "alarm", ...
    std::map<std::string, std::string, std::less<>> properties;
    std::vector<std::string> entries; // a list's entries, in order
    int selected = -1;                // index into entries, -1 for none
    bool enabled = true;

    std::string property(std::string_view name) const; // empty when never set
};

struct PanelState {
    std::string id;
    std::string file; // the layout file name, relative to the panel directory
    bool shown = false;
    std::string title;
    std::map<std::string, bool> sheets; // state sheet -> lit
    std::vector<ControlState> controls;
    // The controls by id, made by indexControls once they are in place; without it (or once
    // controls are added) find looks at each control in turn.
    IdIndex controlIndex;
    std::size_t indexedControls = 0;

    // The first control with this id, or null.
    ControlState* find(std::string_view control);
    const ControlState* find(std::string_view control) const;
    void indexControls();
};

// Orders panel ids as numbers where both are numbers.
struct PanelIdLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct TimerState {
    int id = 0;
    int period = 0;
    std::int64_t nextDue = 0;
    std::uint64_t order = 0; // start order, for ticks due at the same time
};

struct Registration {
    int device = 0;
    int first = 0;
    int last = 0;
};

} // namespace panelhost

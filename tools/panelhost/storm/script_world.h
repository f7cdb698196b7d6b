// What a script has set up on its host, as the storms aim their events at it: the panels with
// their layouts, every panel and control the script named, the registrations and the timers.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emulated_host.h"
#include "host_command.h"

namespace panelhost::storm {

// The controls a script named on a panel, for panels the host has no layout of.
struct AddressedPanel {
    bool shown = false;
    std::vector<std::string> ids; // first named first
    std::set<std::string> seen;
    std::map<std::string, std::vector<std::string>> entries; // list entries from "add="
};

// What a script has set up on its host.
struct WorldState {
    std::map<std::string, PanelState, PanelIdLess> panels; // panels with a layout
    std::map<std::string, AddressedPanel> addressed;       // every panel id the script named
    std::vector<Registration> registrations;
    std::map<int, TimerState> timers;
};

// A view of a WorldState, or of the live state of a host.
struct ScriptWorld {
    ScriptWorld(const std::map<std::string, PanelState, PanelIdLess>& panels_,
                const std::map<std::string, AddressedPanel>& addressed_,
                const std::vector<Registration>& registrations_,
                const std::map<int, TimerState>& timers_, const Facility* facility_ = nullptr,
                const std::vector<std::pair<int, int>>* written_ = nullptr)
        : panels(panels_), addressed(addressed_), registrations(registrations_), timers(timers_),
          facility(facility_), written(written_) {}

    const std::map<std::string, PanelState, PanelIdLess>& panels;
    const std::map<std::string, AddressedPanel>& addressed;
    const std::vector<Registration>& registrations;
    const std::map<int, TimerState>& timers;
    // The devices the host serves, where the storm may know them; null otherwise.
    const Facility* facility;
    // The latest slots the script wrote (device, slot), oldest first; null when not noted.
    const std::vector<std::pair<int, int>>* written;

    static ScriptWorld of(const WorldState& state) {
        return {state.panels, state.addressed, state.registrations, state.timers};
    }
};

// Notes the panels and controls a script names in its commands, and the entries it adds to
// lists, for panels the host has no layout of.
class AddressBook {
public:
    void note(const HostCommand& command);
    const std::map<std::string, AddressedPanel>& panels() const { return panels_; }
    const std::vector<std::pair<int, int>>& written() const { return written_; }

private:
    std::map<std::string, AddressedPanel> panels_;
    std::vector<std::pair<int, int>> written_;
};

} // namespace panelhost::storm

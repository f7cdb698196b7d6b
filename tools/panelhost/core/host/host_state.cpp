/*
 * Looks up a panel's controls and their properties, and orders panel ids. A control is found
 * through the id index while that counts as many controls as the vector holds, and by a scan
 * otherwise. Controls are therefore put in place first and indexed after.
 */
#include "host_state.h"

#include "host_command.h"

namespace panelhost {

std::string ControlState::property(std::string_view name) const {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
}

ControlState* PanelState::find(std::string_view control) {
    if (indexedControls != controls.size()) {
        for (auto& c : controls) {
            if (c.id == control) {
                return &c;
            }
        }
        return nullptr;
    }
    const std::uint32_t at = controlIndex.find(
        control, [this](std::uint32_t i) -> std::string_view { return controls[i].id; });
    return at == IdIndex::none ? nullptr : &controls[at];
}

const ControlState* PanelState::find(std::string_view control) const {
    return const_cast<PanelState*>(this)->find(control);
}

void PanelState::indexControls() {
    // The index is given positions, not addresses, so what it holds stays right when the panel and
    // its controls are moved.
    controlIndex.clear();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controlIndex.add(static_cast<std::uint32_t>(i),
                         [this](std::uint32_t at) -> std::string_view { return controls[at].id; });
    }
    indexedControls = controls.size();
}

bool PanelIdLess::operator()(const std::string& a, const std::string& b) const {
    auto x = parsePlainDecimal(a), y = parsePlainDecimal(b);
    if (x && y && *x != *y) {
        return *x < *y;
    }
    return a < b;
}

} // namespace panelhost

// A readable view of a panel as the host keeps it: its controls, texts, lit state sheets, list
// contents and selection.
#pragma once

#include <string>

#include "emulated_host.h"

namespace panelhost {

struct ViewOptions {
    bool fullLists = false; // every entry of every list, not a window around the selection
};

std::string renderPanel(const PanelState& panel, ViewOptions options = {});

} // namespace panelhost

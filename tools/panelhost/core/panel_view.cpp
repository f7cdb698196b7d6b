#include "panel_view.h"

#include <algorithm>

namespace panelhost {
namespace {

std::string quote(const std::string& s) {
    return "\"" + s + "\"";
}

std::string pad(std::string s, std::size_t width) {
    if (s.size() < width) {
        s.append(width - s.size(), ' ');
    }
    return s;
}

void listLines(std::string& out, const ControlState& c, bool full) {
    const int n = static_cast<int>(c.entries.size());
    std::vector<bool> show(c.entries.size(), full || n <= 8);
    if (!full && n > 8) {
        // The first entries, the selection with its neighbours, and the last one.
        for (int i = 0; i < 3 && i < n; ++i) {
            show[i] = true;
        }
        for (int i = c.selected - 1; c.selected >= 0 && i <= c.selected + 1; ++i) {
            if (i >= 0 && i < n) {
                show[i] = true;
            }
        }
        show[n - 1] = true;
    }
    bool gap = false;
    for (int i = 0; i < n; ++i) {
        if (!show[i]) {
            gap = true;
            continue;
        }
        if (gap) {
            out += "      ...\n";
            gap = false;
        }
        out += std::string(i == c.selected ? "    > " : "      ") + c.entries[i] + "\n";
    }
}

} // namespace

std::string renderPanel(const PanelState& panel, ViewOptions options) {
    std::string out = "=== panel " + panel.id + "  " + panel.file;
    if (!panel.title.empty()) {
        out += "  " + quote(panel.title);
    }
    out += panel.shown ? "  [shown]\n" : "  [not shown]\n";

    std::size_t width = 8;
    for (const auto& c : panel.controls) {
        width = std::max(width, c.id.size() + 1);
    }
    std::string section;
    for (const auto& c : panel.controls) {
        if (c.section != section) {
            section = c.section;
            out += "  -- " + section + "\n";
        }
        std::string line = "  " + pad(c.id, width) + pad(controlKindName(c.kind), 7);
        if (c.kind == ControlKind::List) {
            line += std::to_string(c.entries.size()) + " entries";
            line +=
                c.selected >= 0 ? ", selected " + quote(c.entries[c.selected]) : ", none selected";
        } else {
            line += quote(c.property("text"));
        }
        std::string sheet = c.property("statesheet");
        if (!sheet.empty()) {
            auto look = panel.sheets.find(sheet);
            line += "  [" + sheet;
            if (look != panel.sheets.end()) {
                line += look->second ? ": lit" : ": unlit";
            }
            line += "]";
        }
        for (const auto& [k, v] : c.properties) {
            if (k != "text" && k != "statesheet") {
                line += "  " + k + "=" + quote(v);
            }
        }
        if (!c.enabled) {
            line += "  (disabled)";
        }
        out += line + "\n";
        if (c.kind == ControlKind::List) {
            listLines(out, c, options.fullLists);
        }
    }
    return out;
}

} // namespace panelhost

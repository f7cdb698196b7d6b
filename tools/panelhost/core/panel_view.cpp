/*
 * Renders a panel as plain text: a header line, then its controls in their stored order under
 * section headings. Controls other than lists are collected as cells and written as a grid when a
 * heading, a list or the end of the panel comes, so each of those must flush the cells first to
 * keep the order. Lists get lines of their own, shortened around the selection unless the options
 * ask for all entries.
 */
#include "panel_view.h"

#include <algorithm>

#include "quote.h"

namespace panelhost {
namespace {

std::string pad(std::string s, std::size_t width) {
    if (s.size() < width) {
        s.append(width - s.size(), ' ');
    }
    return s;
}

void listLines(std::string& out, const ControlState& c, bool full) {
    const int n = static_cast<int>(c.entries.size());
    std::vector<bool> show(c.entries.size(), full || n <= 8);
    // With 20 entries and entry 10 selected, this shows 0 to 2, 9 to 11 and 19, counted from 0.
    if (!full && n > 8) {
        // The first entries, the selection with its neighbours, and the last one.
        for (int i = 0; i < 3 && i < n; ++i) {
            show[i] = true;
        }
        // A negative selection means none, and the loop is skipped. The bounds check inside covers
        // a selection at either end.
        for (int i = c.selected - 1; c.selected >= 0 && i <= c.selected + 1; ++i) {
            if (i >= 0 && i < n) {
                show[i] = true;
            }
        }
        show[n - 1] = true;
    }
    // Remembers that entries were skipped, so that a whole run of them gives a single "..." line
    // before the next one shown.
    bool gap = false;
    for (int i = 0; i < n; ++i) {
        if (!show[i]) {
            gap = true;
            continue;
        }
        if (gap) {
            out += "        ...\n";
            gap = false;
        }
        out += std::string(i == c.selected ? "      > " : "        ") + c.entries[i] + "\n";
    }
}

// One control as a grid cell: id, text, lit state, disabled, further properties.
std::string cell(const PanelState& panel, const ControlState& c) {
    std::string out = c.id + ": " + quote(c.property("text"));
    std::string sheet = c.property("statesheet");
    if (!sheet.empty()) {
        // A sheet the panel doesn't know is shown by name, a lit one as "(lit)", and an unlit one
        // not at all.
        auto look = panel.sheets.find(sheet);
        if (look == panel.sheets.end()) {
            out += " [" + sheet + "]";
        } else if (look->second) {
            out += " (lit)";
        }
    }
    for (const auto& [k, v] : c.properties) {
        if (k != "text" && k != "statesheet") {
            out += " " + k + "=" + quote(v);
        }
    }
    if (!c.enabled) {
        out += " (disabled)";
    }
    return out;
}

void flushCells(std::string& out, std::vector<std::string>& cells) {
    // Also keeps the division below from having a width of 0.
    if (cells.empty()) {
        return;
    }
    std::size_t width = 0;
    for (const auto& c : cells) {
        width = std::max(width, c.size() + 3);
    }
    // A longest cell of 29 bytes gives a width of 32 and three cells to a line. One wider than the
    // line would give 0, so at least one is set.
    const std::size_t perLine = std::max<std::size_t>(1, 96 / width);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The last cell of a line isn't padded, which avoids trailing blanks.
        bool last = (i + 1) % perLine == 0 || i + 1 == cells.size();
        out += (i % perLine == 0 ? "    " : "") + (last ? cells[i] : pad(cells[i], width));
        if (last) {
            out += "\n";
        }
    }
    cells.clear();
}

} // namespace

std::string renderPanel(const PanelState& panel, ViewOptions options) {
    std::string out = "=== panel " + panel.id + "  " + panel.file;
    if (!panel.title.empty()) {
        out += "  " + quote(panel.title);
    }
    out += panel.shown ? "  [shown]\n" : "  [not shown]\n";

    std::string section;
    std::vector<std::string> cells;
    for (const auto& c : panel.controls) {
        // Controls before the first section have an empty one, equal to the starting value, and so
        // get no heading.
        if (c.section != section) {
            flushCells(out, cells);
            section = c.section;
            out += "  -- " + section + "\n";
        }
        if (c.kind != ControlKind::List) {
            cells.push_back(cell(panel, c));
            continue;
        }
        flushCells(out, cells);
        out += "    " + c.id + ": list of " + std::to_string(c.entries.size()) + " entries, " +
               (c.selected >= 0 ? "selected " + quote(c.entries[c.selected]) : "none selected") +
               (c.enabled ? "" : " (disabled)") + "\n";
        listLines(out, c, options.fullLists);
    }
    flushCells(out, cells);
    return out;
}

} // namespace panelhost

// The panel family: PS and PI prepare a panel from its layout file (PS shows it too), PR
// removes it from the screen. Layout files must lie inside the panel directory; each is read
// once in the session.
#include <algorithm>

#include "emulated_host.h"
#include "quote.h"

namespace panelhost {
namespace {

// Bounds each of the three maps kept by layout file or field text. Past it a command is still
// answered, from a place or layout worked out afresh.
constexpr std::size_t layoutFilesKept = 1000;

// A panel as its layout file lays it out, before any command changed it.
PanelState panelFromLayout(std::string_view id, const std::string& file, const Layout& layout) {
    PanelState panel;
    panel.id = std::string(id);
    panel.file = file;
    panel.title = layout.title;
    panel.sheets = layout.sheets;
    panel.controls.reserve(layout.controls.size());
    for (const auto& lc : layout.controls) {
        ControlState cs;
        cs.id = lc.id;
        cs.kind = lc.kind;
        cs.section = lc.section;
        cs.label = lc.label;
        if (!lc.text.empty()) {
            cs.properties["text"] = lc.text;
        }
        panel.controls.push_back(std::move(cs));
    }
    // Indexed after the last control is in: one added later would make the counts differ and send
    // find back to scanning.
    panel.indexControls();
    return panel;
}

} // namespace

std::string panelDirectoryWarning(const EmulatedHost& host) {
    const auto& files = host.layoutFiles();
    std::string names;
    std::size_t listed = 0;
    for (const auto& [file, found] : files) {
        // One layout that could be read is enough to take the directory for the right one.
        if (found) {
            return {};
        }
        // listed counts each file, though only four are named: with six files the text names four,
        // ends in ", ..." and gives the count as 6.
        if (listed++ < 4) {
            names += (names.empty() ? "" : ", ") + printable(file, 60);
        }
    }
    if (files.empty()) {
        return {};
    }
    if (listed > 4) {
        names += ", ...";
    }
    const std::string dir = host.panelDirectoryText();
    return "the panel directory " + (dir.empty() ? std::string("(none)") : quote(dir)) +
           " holds none of the " + std::to_string(files.size()) +
           " layout files the library names (" + names +
           "): its panels have no controls. Is the panel directory the right one?";
}

// An Answer left empty means no reply (null), which is how each refusal in this family ends;
// success replies "OK".
EmulatedHost::Answer EmulatedHost::panelCommand(const HostCommand& c, std::string_view text) {
    if (c.panel().empty()) {
        report(Rule::Commands, "an empty panel id", text);
        return {};
    }
    return c.word() == Word::PR ? removePanel(c.panel(), text) : preparePanel(c, text);
}

EmulatedHost::Answer EmulatedHost::removePanel(std::string_view id, std::string_view text) {
    PanelState* panel = panelNamed(id);
    if (!panel) {
        report(Rule::Addressing,
               "removal of panel '" + std::string(id) + "', which was never prepared", text);
        return {};
    }
    // Only hidden: the panel keeps its controls and its place in the index, so a later PS of the
    // same file shows it as the commands left it.
    panel->shown = false;
    for (auto* o : observers_) {
        o->panelChanged(panel->id);
    }
    return {"OK"};
}

// The place is checked and the layout read before the panel is touched, so a refused or unreadable
// file leaves an earlier panel of this id as it was.
EmulatedHost::Answer EmulatedHost::preparePanel(const HostCommand& c, std::string_view text) {
    const std::string_view id = c.panel();
    const LayoutPlace& place = layoutPlace(c.text(Field::File));
    if (!place.path) {
        report(Rule::Layout, place.why, text);
        return {};
    }
    PanelState* panel = panelNamed(id);
    // Preparing again from the same file keeps the controls as the commands left them.
    if (!panel || panel->file != place.file) {
        const ReadLayout& read = readLayout(place);
        if (!read.layout) {
            report(Rule::Layout, "panel '" + std::string(id) + "' has no layout: " + read.why,
                   text);
            return {};
        }
        PanelState fresh = panelFromLayout(id, place.file, *read.layout);
        // A shown panel stays shown when a PI gives it another layout file.
        fresh.shown = panel && panel->shown;
        if (panel) {
            // These point into the controls about to be replaced and would dangle. The panel
            // itself is assigned in place under the same id, so panelList_ and panelIndex_ need no
            // change.
            addressed_.state = nullptr;
            addressed_.value = nullptr;
            *panel = std::move(fresh);
        } else {
            panel = addPanel(std::move(fresh));
        }
    }
    if (c.word() == Word::PS) {
        panel->shown = true;
    }
    for (auto* o : observers_) {
        o->panelChanged(panel->id);
    }
    return {"OK"};
}

// For an id not yet prepared only, as the list and the index take an entry at each call.
PanelState* EmulatedHost::addPanel(PanelState fresh) {
    // std::move is only a cast here, so the key is copied from fresh.id before the assignment
    // empties it. Map nodes stay put, so the pointer in panelList_ outlives later insertions.
    PanelState* panel = &(panels_[fresh.id] = std::move(fresh));
    panelList_.push_back(panel);
    panelIndex_.add(static_cast<std::uint32_t>(panelList_.size() - 1),
                    [this](std::uint32_t at) -> std::string_view { return panelList_[at]->id; });
    return panel;
}

EmulatedHost::LayoutPlace EmulatedHost::findLayoutPlace(std::string_view field) const {
    namespace fs = std::filesystem;
    std::string_view rel = field;
    // The '/' after the prefix is required so that with the directory "C:/panels" a field
    // "C:/panels2/a" is not taken as lying inside it. A field that doesn't match stays whole and,
    // if absolute, is refused below.
    if (!panelDirectoryText_.empty() && field.size() > panelDirectoryText_.size() &&
        field.compare(0, panelDirectoryText_.size(), panelDirectoryText_) == 0 &&
        field[panelDirectoryText_.size()] == '/') {
        rel = field.substr(panelDirectoryText_.size() + 1);
        // Takes off doubled separators: "C:/panels//a" leaves "/a", then "a". When nothing but
        // separators is left the search gives npos, which min cuts to the length; the empty path
        // is then refused.
        rel.remove_prefix(std::min(rel.size(), rel.find_first_not_of('/')));
    }
    // Normalising first brings any climb to the front: "a/../../b" becomes "../b" and is caught by
    // its first part, while "a/../b" becomes "b" and shares that file's entry.
    fs::path r = fs::path(std::string(rel)).lexically_normal();
    bool escapes = r.empty() || r.is_absolute() || r.has_root_name() || r.has_root_directory() ||
                   (!r.empty() && *r.begin() == "..");
    // A link inside the directory can lead out of it though the text does not, so the resolved
    // path is compared too. weakly_canonical accepts a file that does not exist; that one fails
    // when it is read.
    if (!escapes && canonicalDirectory_) {
        std::error_code ec;
        fs::path full = fs::weakly_canonical(panelDirectory_ / r, ec);
        if (!ec) {
            fs::path inside = full.lexically_relative(*canonicalDirectory_);
            // lexically_relative gives an empty path when there is no way from one to the other,
            // as between two drives.
            escapes = inside.empty() || *inside.begin() == "..";
        }
    }
    LayoutPlace place;
    if (escapes) {
        place.why = "the layout file '" + std::string(field) +
                    "' would lead outside the panel directory '" + panelDirectoryText_ +
                    "'; refused";
        return place;
    }
    place.path = panelDirectory_ / r;
    // The one spelling of the file, with '/' separators: preparePanel compares it with the panel's
    // file, and readLayout keeps layouts by it.
    place.file = place.path->lexically_relative(panelDirectory_).generic_string();
    return place;
}

// Refusals are kept as well as places found. A kept reference stays valid as the map grows.
const EmulatedHost::LayoutPlace& EmulatedHost::layoutPlace(std::string_view field) {
    auto it = layoutPlaces_.find(field);
    if (it != layoutPlaces_.end()) {
        return it->second;
    }
    // Past the bound (a script that names file after file) the places are found again each time.
    if (layoutPlaces_.size() >= layoutFilesKept) {
        // Overwritten by the next call that comes here, so the reference serves the current
        // command and must not be stored.
        static thread_local LayoutPlace unkept;
        unkept = findLayoutPlace(field);
        return unkept;
    }
    return layoutPlaces_.emplace(std::string(field), findLayoutPlace(field)).first->second;
}

// The place must have a path; preparePanel turns refused ones away first. A failed read is kept
// with its reason, so a file missing at first is not tried again.
const EmulatedHost::ReadLayout& EmulatedHost::readLayout(const LayoutPlace& place) {
    auto it = readLayouts_.find(place.file);
    if (it != readLayouts_.end()) {
        return it->second;
    }
    ReadLayout read;
    read.layout = loadLayout(*place.path, read.why);
    if (layoutFiles_.size() < layoutFilesKept || layoutFiles_.count(place.file) > 0) {
        layoutFiles_[place.file] = layoutFiles_[place.file] || read.layout.has_value();
    }
    if (readLayouts_.size() >= layoutFilesKept) {
        static thread_local ReadLayout unkept;
        unkept = std::move(read);
        return unkept;
    }
    return readLayouts_.emplace(place.file, std::move(read)).first->second;
}

// Silent on an unknown id, which for preparePanel just means a new panel; panelFor is the lookup
// that reports it.
PanelState* EmulatedHost::panelNamed(std::string_view id) {
    const std::uint32_t at = panelIndex_.find(
        id, [this](std::uint32_t i) -> std::string_view { return panelList_[i]->id; });
    return at == IdIndex::none ? nullptr : panelList_[at];
}

const PanelState* EmulatedHost::findPanel(std::string_view id) const {
    return const_cast<EmulatedHost*>(this)->panelNamed(id);
}

PanelState* EmulatedHost::panelFor(std::string_view id, std::string_view text) {
    PanelState* panel = panelNamed(id);
    if (!panel) {
        report(Rule::Addressing, "panel '" + std::string(id) + "' was never prepared", text);
    }
    return panel;
}

} // namespace panelhost

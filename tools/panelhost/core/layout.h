// Panel layout files: the controls a panel is made of, in a small line-based format (documented
// in panels/Studio_A/Vantrel/layouts/README.md).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panelhost {

enum class ControlKind { Button, List, Text };

const char* controlKindName(ControlKind kind);

struct LayoutControl {
    ControlKind kind = ControlKind::Button;
    std::string id;
    std::string text;    // initial "text" property
    std::string section; // the section it was declared in, for views
    std::string label;   // its readable name, for views (the accessible name of a page)
    int line = 0;
};

struct Layout {
    std::string title;
    std::vector<LayoutControl> controls; // in file order
    std::map<std::string, bool> sheets;  // state sheet -> lit, for views

    const LayoutControl* find(const std::string& id) const;
};

// Parses a layout text. On failure returns nothing and sets error to "FILE:LINE: what".
std::optional<Layout> parseLayout(const std::string& text, const std::string& fileName,
                                  std::string& error);
std::optional<Layout> loadLayout(const std::filesystem::path& file, std::string& error);

// True when the directory holds a layout file (a name ending in .zarn_ui).
bool holdsLayouts(const std::filesystem::path& directory);

// True for a valid control id: letters, digits and the characters _ - . only.
bool validControlId(const std::string& id);

} // namespace panelhost

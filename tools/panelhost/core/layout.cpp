/*
 * Reads a layout text line by line into a Layout and stops at the first line it can't accept, with
 * an error naming the file and that line. The first word of a line picks how the rest is read; a
 * section applies to the controls after it, while label rules are collected and applied once every
 * control is known. A rule that matches no control then fails the whole layout, as does a text
 * with no controls. Callers come in through parseLayout, or through loadLayout for a file on disk,
 * and exceptions from the reading become error messages there.
 */
#include "layout.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "input_file.h"
#include "quote.h"
#include "read_error.h"

namespace panelhost {
namespace {

// Strips '\r' as well as blanks, since getline leaves it at the end of each line in a file with
// CRLF endings. A text of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return {};
    }
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The rest of a line as a text: bare, or between double quotes (for leading or trailing blanks).
bool restText(const std::string& rest, std::string& out, std::string& error) {
    // Expects rest already trimmed, so that a closing quote is its last byte. The size check
    // refuses a lone quote, which would otherwise count as both the opening and the closing one.
    // Quotes further in are kept as they are, and "" gives an empty text.
    if (rest.size() >= 1 && rest.front() == '"') {
        if (rest.size() < 2 || rest.back() != '"') {
            error = "a text that opens with \" must end with \"";
            return false;
        }
        out = rest.substr(1, rest.size() - 2);
    } else {
        out = rest;
    }
    if (out.find('\'') != std::string::npos) {
        error = "a text must not contain an apostrophe";
        return false;
    }
    return true;
}

struct LabelRule {
    std::string pattern; // an id, or the start of ids followed by '*'
    std::string text;    // a '*' in it stands for what the pattern's '*' matched
    // Kept for the check for unused rules, which runs after the last line is read, when the line
    // counter no longer points at the rule.
    int line;
};

// The readable name a label rule gives an id, if it applies.
std::optional<std::string> applyLabel(const LabelRule& rule, const std::string& id) {
    // The pattern must not be empty, or back() is undefined; readLayout ensures this by validating
    // the part before the '*'.
    if (rule.pattern.back() != '*') {
        return rule.pattern == id ? std::optional<std::string>(rule.text) : std::nullopt;
    }
    const std::string stem = rule.pattern.substr(0, rule.pattern.size() - 1);
    // The '*' must match at least one character: "cam*" applies to "cam12" but not to "cam".
    if (id.size() <= stem.size() || id.compare(0, stem.size(), stem) != 0) {
        return std::nullopt;
    }
    std::string text = rule.text;
    // With the text "Camera *", the id "cam12" becomes "Camera 12". Only the first '*' is
    // replaced, and a text without one is given to the whole family unchanged.
    const auto star = text.find('*');
    if (star != std::string::npos) {
        text.replace(star, 1, id.substr(stem.size()));
    }
    return text;
}

} // namespace

// The names are the words that open a control's line in a layout. There is no default case, so a
// compiler can warn when a new kind is missing here.
const char* controlKindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Button:
        return "button";
    case ControlKind::List:
        return "list";
    case ControlKind::Text:
        return "text";
    }
    return "?";
}

bool validControlId(const std::string& id) {
    if (id.empty()) {
        return false;
    }
    // The unsigned type matters: isalnum is undefined for the negative values a plain char may
    // hold. As '*' is refused, it can't be part of an id and is free to mark a family in a label
    // rule.
    for (unsigned char c : id) {
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

// The pointer leads into controls, so it holds only until that vector changes or the layout goes
// away. Null when no control has the id.
const LayoutControl* Layout::find(const std::string& id) const {
    for (const auto& c : controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

namespace {

std::optional<Layout> readLayout(const std::string& text, const std::string& fileName,
                                 std::string& error) {
    Layout layout;
    std::set<std::string> ids;
    std::vector<LabelRule> labels;
    std::string section;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Captures lineNo by reference, so each error names the line being read at that moment. It
    // returns nullopt so that a caller can refuse a line in one statement.
    auto bad = [&](const std::string& what) {
        error = readError(fileName, static_cast<std::size_t>(lineNo), printable(what, 300));
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so that the numbers agree with an
        // editor's.
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        auto sp = line.find_first_of(" \t");
        std::string word = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp));
        std::string why;

        // A later title replaces an earlier one. A section holds until the next one, and section
        // "" puts the following controls back outside any section.
        if (word == "title" || word == "section") {
            std::string value;
            if (rest.empty()) {
                return bad("'" + word + "' needs a text");
            }
            if (!restText(rest, value, why)) {
                return bad(why);
            }
            (word == "title" ? layout.title : section) = value;
            continue;
        }
        if (word == "label") {
            auto idEnd = rest.find_first_of(" \t");
            // With nothing after the word, the pattern is empty, which is why back() is guarded
            // below.
            LabelRule rule{rest.substr(0, idEnd), "", lineNo};
            const std::string bare = !rule.pattern.empty() && rule.pattern.back() == '*'
                                         ? rule.pattern.substr(0, rule.pattern.size() - 1)
                                         : rule.pattern;
            if (idEnd == std::string::npos || !validControlId(bare)) {
                return bad("'label' needs a control id (or the start of ids and *) and a text");
            }
            if (!restText(trim(rest.substr(idEnd)), rule.text, why)) {
                return bad(why);
            }
            labels.push_back(std::move(rule));
            continue;
        }
        if (word == "sheet") {
            std::istringstream fields(rest);
            std::string name, look, extra;
            // The third field exists only to catch surplus words. A sheet named again takes its
            // last look.
            fields >> name >> look >> extra;
            if (name.empty() || (look != "lit" && look != "unlit") || !extra.empty()) {
                return bad("'sheet' needs a state sheet name and lit or unlit");
            }
            layout.sheets[name] = look == "lit";
            continue;
        }

        ControlKind kind;
        if (word == "button") {
            kind = ControlKind::Button;
        } else if (word == "list") {
            kind = ControlKind::List;
        } else if (word == "text") {
            kind = ControlKind::Text;
        } else {
            return bad("unknown line kind '" + word +
                       "' (expected button, list, text, title, section, sheet or label)");
        }
        if (rest.empty()) {
            return bad("'" + word + "' needs a control id");
        }
        auto idEnd = rest.find_first_of(" \t");
        LayoutControl control;
        control.kind = kind;
        control.id = rest.substr(0, idEnd);
        control.section = section;
        control.line = lineNo;
        if (!validControlId(control.id)) {
            return bad("'" + control.id +
                       "' is not a control id (letters, digits, _ - and . only)");
        }
        // The insertion is both the test and the record. Ids differing only in case count as
        // different.
        if (!ids.insert(control.id).second) {
            return bad("control id '" + control.id + "' is declared twice");
        }
        // The text is optional: a line with only an id leaves it empty.
        if (idEnd != std::string::npos && !restText(trim(rest.substr(idEnd)), control.text, why)) {
            return bad(why);
        }
        layout.controls.push_back(std::move(control));
    }
    if (layout.controls.empty()) {
        error = readError(fileName, "declares no controls");
        return std::nullopt;
    }
    // An id's own label wins over a family's; of two families, the first written.
    for (auto& control : layout.controls) {
        // Pass 0 tries the exact rules and pass 1 the families, so "label cam1 Main" beats "label
        // cam* Camera *" for cam1 even when it is written later.
        for (int pass = 0; pass < 2 && control.label.empty(); ++pass) {
            for (const auto& rule : labels) {
                if ((rule.pattern.back() == '*') == (pass == 1)) {
                    if (auto text = applyLabel(rule, control.id)) {
                        control.label = *text;
                        break;
                    }
                }
            }
        }
    }
    // A rule counts as used if it matches a control, even where another rule supplied the label. A
    // family whose every member has its own label is therefore accepted.
    for (const auto& rule : labels) {
        const bool used =
            std::any_of(layout.controls.begin(), layout.controls.end(),
                        [&](const LayoutControl& c) { return applyLabel(rule, c.id).has_value(); });
        if (!used) {
            error = readError(fileName, static_cast<std::size_t>(rule.line),
                              "'label " + rule.pattern + "' names no control");
            return std::nullopt;
        }
    }
    return layout;
}

} // namespace

std::optional<Layout> parseLayout(const std::string& text, const std::string& fileName,
                                  std::string& error) {
    try {
        return readLayout(text, fileName, error);
    } catch (const std::exception& e) {
        error = readError(fileName, "cannot be read: " + printable(e.what(), 300));
        return std::nullopt;
    }
}

std::optional<Layout> loadLayout(const std::filesystem::path& file, std::string& error) {
    const auto text = readInputFile(file, "the layout file", error);
    if (!text) {
        return std::nullopt;
    }
    return parseLayout(*text, file.string(), error);
}

} // namespace panelhost

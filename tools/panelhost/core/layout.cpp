#include "layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>
#include <unordered_map>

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

// The readable name a rule gives an id it applies to: its text, with a '*' in it standing for
// what follows the family's stem.
std::string labelText(const LabelRule& rule, const std::string& id, std::size_t stem) {
    std::string text = rule.text;
    const auto star = text.find('*');
    if (star != std::string::npos) {
        text.replace(star, 1, id.substr(stem));
    }
    return text;
}

// The label rules by what they match: whole ids in a table, and the stems of families in a tree
// of their characters, so that each control finds the rules that apply to it in one walk along
// its id, however many rules and controls there are.
class LabelIndex {
public:
    explicit LabelIndex(const std::vector<LabelRule>& rules) : rules_(rules), families_(1) {
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const std::string& pattern = rules[r].pattern;
            if (pattern.back() != '*') {
                exact_.try_emplace(pattern, Match{r, false});
                continue;
            }
            std::uint32_t node = 0;
            for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
                node = child(node, pattern[i]);
            }
            if (!families_[node]) {
                families_[node] = Match{r, false};
            }
        }
    }

    // The label of a control: the first rule written for its id, else the first family written
    // whose stem its id goes on from; empty for none. Notes every rule that applies as used.
    std::string labelOf(const std::string& id) {
        std::optional<std::size_t> own;
        if (auto at = exact_.find(id); at != exact_.end()) {
            at->second.used = true;
            own = at->second.rule;
        }
        std::optional<std::size_t> family;
        std::size_t familyStem = 0;
        std::uint32_t node = 0;
        // Only the stems that something follows: each prefix of the id but the whole.
        for (std::size_t i = 0; i < id.size(); ++i) {
            if (auto& stem = families_[node]) {
                stem->used = true;
                if (!family || stem->rule < *family) {
                    family = stem->rule;
                    familyStem = i;
                }
            }
            node = find(node, id[i]);
            if (node == none) {
                break;
            }
        }
        // A rule of the id's own that gives no text leaves it to the families.
        if (own && !rules_[*own].text.empty()) {
            return rules_[*own].text;
        }
        return family ? labelText(rules_[*family], id, familyStem) : std::string();
    }

    // The first rule written that applies to no control, if any.
    const LabelRule* firstUnused() const {
        std::optional<std::size_t> first;
        auto consider = [&](const Match& m) {
            if (!m.used && (!first || m.rule < *first)) {
                first = m.rule;
            }
        };
        for (const auto& [id, match] : exact_) {
            consider(match);
        }
        for (const auto& stem : families_) {
            if (stem) {
                consider(*stem);
            }
        }
        return first ? &rules_[*first] : nullptr;
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    // The first rule of a pattern, and whether one applied: rules written for the same pattern
    // apply together.
    struct Match {
        std::size_t rule;
        bool used;
    };

    static std::uint64_t edge(std::uint32_t node, char c) {
        return (std::uint64_t{node} << 8) | static_cast<unsigned char>(c);
    }

    std::uint32_t find(std::uint32_t node, char c) const {
        const auto at = edges_.find(edge(node, c));
        return at == edges_.end() ? none : at->second;
    }

    std::uint32_t child(std::uint32_t node, char c) {
        const auto [at, made] =
            edges_.try_emplace(edge(node, c), static_cast<std::uint32_t>(families_.size()));
        if (made) {
            families_.emplace_back();
        }
        return at->second;
    }

    const std::vector<LabelRule>& rules_;
    std::unordered_map<std::string, Match> exact_;
    // The tree of the stems: an edge for each character that goes on from a node, and at each
    // node the family whose stem ends there.
    std::unordered_map<std::uint64_t, std::uint32_t> edges_;
    std::vector<std::optional<Match>> families_;
};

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
    auto bad = [&](const std::string& what) {
        error = readError(fileName, static_cast<std::size_t>(lineNo), printable(what, 300));
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        auto sp = line.find_first_of(" \t");
        std::string word = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp));
        std::string why;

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
        if (!ids.insert(control.id).second) {
            return bad("control id '" + control.id + "' is declared twice");
        }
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
    LabelIndex index(labels);
    for (auto& control : layout.controls) {
        control.label = index.labelOf(control.id);
    }
    if (const LabelRule* unused = index.firstUnused()) {
        error = readError(fileName, static_cast<std::size_t>(unused->line),
                          "'label " + unused->pattern + "' names no control");
        return std::nullopt;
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

bool holdsLayouts(const std::filesystem::path& directory) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        if (entry.path().extension() == ".zarn_ui") {
            return true;
        }
    }
    return false;
}

} // namespace panelhost

#include "script_world.h"

namespace panelhost::storm {
namespace {

constexpr std::size_t addressedLimit = 2000;
constexpr std::size_t entriesLimit = 4000;

} // namespace

void AddressBook::note(const HostCommand& command) {
    const std::string& word = command.word;
    auto panel = [this](const std::string& id) -> AddressedPanel& { return panels_[id]; };
    auto address = [&](const std::string& id, const std::string& control) -> AddressedPanel& {
        AddressedPanel& p = panel(id);
        if (p.ids.size() < addressedLimit && p.seen.insert(control).second) {
            p.ids.push_back(control);
        }
        return p;
    };
    if (command.texts.empty()) {
        return;
    }
    const std::string& panelId = word == "TP" ? command.texts[1] : command.texts[0];
    if (panels_.size() >= addressedLimit && panels_.count(panelId) == 0) {
        return; // a script that names panels without end gets no more of them noted
    }
    if (word == "PI" || word == "PS") {
        AddressedPanel& p = panel(command.texts[0]);
        p.shown = p.shown || word == "PS";
    } else if (word == "PR") {
        panel(command.texts[0]).shown = false;
    } else if (word == "TP") {
        AddressedPanel& p = address(command.texts[1], command.texts[2]);
        const std::string& setting = command.texts[0];
        if (setting == "clear") {
            p.entries[command.texts[2]].clear();
        } else if (setting.compare(0, 4, "add=") == 0) {
            auto& entries = p.entries[command.texts[2]];
            if (entries.size() < entriesLimit) {
                entries.push_back(setting.substr(4));
            }
        }
    } else if (word == "CE" || word == "CD" || word == "TG") {
        address(command.texts[0], command.texts[1]);
    }
}

} // namespace panelhost::storm

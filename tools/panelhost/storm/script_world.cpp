/*
 * Folds a script's commands, in the order they come, into what a storm later aims at. Slot writes
 * go to a short list of their own, while a command that names a panel updates that panel's record.
 * Order matters, since a removal or a "clear" undoes what earlier commands left.
 */
#include "script_world.h"

namespace panelhost::storm {
namespace {

constexpr std::size_t addressedLimit = 2000;
constexpr std::size_t entriesLimit = 4000;
constexpr std::size_t writtenKept = 16;

} // namespace

void AddressBook::note(const HostCommand& command) {
    const Word word = command.word();
    if (word == Word::IW) {
        // The oldest pair goes first: the 17th write pushes out the first, and the newest stays at
        // the back.
        if (written_.size() >= writtenKept) {
            written_.erase(written_.begin());
        }
        written_.emplace_back(command.device(), command.slot());
        return;
    }
    // Panel commands name a panel; the others count when they name a control on it.
    if (!command.has(Field::Panel) ||
        (command.row().family != Family::Panel && !command.has(Field::Control))) {
        return;
    }
    const std::string panelId(command.panel());
    if (panels_.size() >= addressedLimit && panels_.count(panelId) == 0) {
        return; // a script that names panels without end gets no more of them noted
    }
    AddressedPanel& p = panels_[panelId];
    if (word == Word::PI || word == Word::PS) {
        // PI does not hide a panel that PS has shown; PR below does, yet keeps its ids and
        // entries.
        p.shown = p.shown || word == Word::PS;
        return;
    }
    if (word == Word::PR) {
        p.shown = false;
        return;
    }
    const std::string control(command.control());
    if (p.ids.size() < addressedLimit && p.seen.insert(control).second) {
        p.ids.push_back(control);
    }
    if (word != Word::TP) {
        return;
    }
    const std::string_view setting = command.setting();
    if (setting == "clear") {
        p.entries[control].clear();
    } else if (setting.substr(0, 4) == "add=") {
        auto& entries = p.entries[control];
        if (entries.size() < entriesLimit) {
            entries.emplace_back(setting.substr(4));
        }
    }
}

} // namespace panelhost::storm

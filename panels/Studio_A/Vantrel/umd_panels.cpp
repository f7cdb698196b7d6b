/*
 * Serves three panels with the same code: each lets an operator pick a router destination, key in
 * a number and write it to that destination's slot. A row of the table gives a panel its slots,
 * router, keypad limit and the members that hold its state. The chosen destination and the keyed
 * number last between button events, so Set uses what earlier presses left behind.
 */
#include "Vantrel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

const Vantrel::UmdPanel Vantrel::umdPanels[3] = {
    {studioSlots, &Vantrel::sdiRouter, 1, 128, &Vantrel::studioDest, &Vantrel::studioEntry,
     [](Vantrel& v) -> int* { return v.studioUmd; }},
    {videoSlots, &Vantrel::sdiRouter, 1, 128, &Vantrel::videoDest, &Vantrel::videoEntry,
     [](Vantrel& v) -> int* { return v.videoUmd; }},
    {audioSlots, &Vantrel::audioRouter, 1, 256, &Vantrel::audioDest, &Vantrel::audioEntry,
     [](Vantrel& v) -> int* { return v.audioUmd; }},
};

// The number at the front of an entry is what umdButton reads back with firstInt, so it must stay
// the destination's number, counted from 1.
void Vantrel::fillDestinationList(const UmdPanel& panel) {
    const zarn_string id = decimal(panel.slots.panel);
    const zarn_string list("MtxDest");
    setControl("clear", id, list);
    name_database names(this->*panel.router, panel.database);
    numbered_list entries("add", entryNumberWidth, entrySeparator, id, list);
    // One name for the whole loop: a missing reply repeats the previous entry's name.
    zarn_string name;
    const int count = panel.slots.count();
    for (int i = 1; i <= count; ++i) {
        lookupName(names, i, name);
        setControl(entries, i, name);
    }
}

void Vantrel::umdButton(const UmdPanel& panel, button_event& event) {
    const zarn_string id = decimal(panel.slots.panel);
    const zarn_string control = event.control();
    int& chosen = this->*panel.chosen;
    int& entry = this->*panel.entry;

    if (control == "MtxDest") {
        const zarn_string value = event.value();
        const int destination = value.firstInt();
        // Only the panel's own destinations have a slot and a cache entry.
        if (destination < 1 || destination > panel.slots.count())
            return;
        lastListValue = value;
        chosen = destination;
        // A text shorter than the prefix gives an empty name, which keeps a negative length out of
        // right().
        destName = lastListValue.length() < entryPrefixLength
                       ? zarn_string()
                       : lastListValue.right(lastListValue.length() - entryPrefixLength);
        setControl("text", decimal(chosen), id, "DestID");
        setControl("text", destName, id, "DestName");
        setControl("text", decimal(panel.cache(*this)[chosen]), id, "UMD_ID");
        return;
    }

    if (control.startsWith("Pad_")) {
        // Wide enough for any digit the host may name; the limit holds the entry down.
        const std::int64_t keyed = std::int64_t{entry} * 10 + control.firstInt();
        // With a limit of 128, the keys 1, 2, 9 give 1, 12 and then 129, which is held at 128.
        entry = static_cast<int>(std::clamp<std::int64_t>(keyed, INT_MIN, panel.keypadLimit));
        setControl("text", decimal(entry), id, "Value");
        return;
    }

    if (control == "Clear") {
        entry = 0;
        setControl("text=0", id, "Value");
        return;
    }

    if (control == "Set") {
        if (chosen == 0)
            return;
        // The destination stays chosen after the write, so the next number keyed goes to the same
        // slot.
        writeSlot(tallyDriver, decimal(entry), panel.slots.base() + chosen, true);
        entry = 0;
        setControl("text=0", id, "Value");
        return;
    }

    if (control == "AllZero") {
        const zarn_string zero("0");
        for (int d = 1; d <= panel.slots.count(); ++d)
            writeSlot(tallyDriver, zero, panel.slots.base() + d, false);
    }
}

#include "Vantrel.h"

namespace {
// Keeps list choices inside 1 to sourceCount before they index tallyMap or are added to the slot
// base.
bool isSource(int n) {
    return n >= 1 && n <= Vantrel::sourceCount;
}
} // namespace

void Vantrel::fillSourceLists() {
    const zarn_string panel = decimal(tallySlots.panel);
    const zarn_string sources("VidSrc");
    const zarn_string tallies("Tally");
    setControl("clear", panel, sources);
    setControl("clear", panel, tallies);
    name_database names(sdiRouter, 0);
    // The two lists hold the same entries: each is added to one, then to the other.
    numbered_list entries("add", entryNumberWidth, entrySeparator, panel, sources, tallies);
    // One name for the whole loop: a missing reply repeats the previous entry's name.
    zarn_string name;
    for (int i = 1; i <= sourceCount; ++i) {
        lookupName(names, i, name);
        setControl(entries, i, name);
    }
}

void Vantrel::primarySourceButton(button_event& event) {
    const zarn_string panel = decimal(tallySlots.panel);
    const zarn_string control = event.control();

    if (control == "VidSrc") {
        const zarn_string value = event.value();
        const int source = value.firstInt();
        if (!isSource(source))
            return;
        lastListValue = value;
        selectedSource = source;
        setControl("text", decimal(selectedSource), panel, "Source_ID");
        setControl("text", decimal(tallyMap[selectedSource]), panel, "Tally_ID");
        return;
    }

    if (control == "Tally") {
        const zarn_string value = event.value();
        const int tally = value.firstInt();
        if (!isSource(tally))
            return;
        lastListValue = value;
        selectedTally = tally;
        setControl("text", decimal(selectedTally), panel, "Tally_ID");
        return;
    }

    if (control == "SetOneToOne") {
        // Gives source i the tally number i, whatever is chosen in the lists.
        for (int i = 1; i <= sourceCount; ++i)
            writeSlot(tallyDriver, decimal(i), tallySlots.base() + i, false);
        return;
    }

    // Without a chosen source there is no slot of this panel to write.
    if (control == "Set" && selectedSource != 0) {
        writeSlot(tallyDriver, decimal(selectedTally), tallySlots.base() + selectedSource, true);
        // Only the highlight goes; selectedTally keeps its number, so a further Set writes it
        // again.
        setControl("selected=none", panel, "Tally");
    }
}

#include "Vantrel.h"

namespace {
bool isSource(int n) {
    return n >= 1 && n <= Vantrel::sourceCount;
}
} // namespace

void Vantrel::fillSourceLists() {
    setControl("clear", "6", "VidSrc");
    setControl("clear", "6", "Tally");
    // One name for the whole loop: a missing reply repeats the previous entry's name.
    zarn_string name;
    for (int i = 1; i <= sourceCount; ++i) {
        lookupName(sdiRouter, 0, i, name);
        const zarn_string entry = zarn_string("%1 - ").arg(i, '0', 3, 10) + name;
        setControl("add", entry, "6", "VidSrc");
        setControl("add", entry, "6", "Tally");
    }
}

void Vantrel::primarySourceButton(button_event& event) {
    const zarn_string control = event.control();

    if (control == "VidSrc") {
        const zarn_string value = event.value();
        const int source = value.firstInt();
        if (!isSource(source))
            return;
        lastListValue = value;
        selectedSource = source;
        setControl("text", decimal(selectedSource), "6", "Source_ID");
        setControl("text", decimal(tallyMap[selectedSource]), "6", "Tally_ID");
        return;
    }

    if (control == "Tally") {
        const zarn_string value = event.value();
        const int tally = value.firstInt();
        if (!isSource(tally))
            return;
        lastListValue = value;
        selectedTally = tally;
        setControl("text", decimal(selectedTally), "6", "Tally_ID");
        return;
    }

    if (control == "SetOneToOne") {
        for (int i = 1; i <= sourceCount; ++i)
            writeSlot(tallyDriver, decimal(i), tallySlots.base() + i, false);
        return;
    }

    // Without a chosen source there is no slot of this panel to write.
    if (control == "Set" && selectedSource != 0) {
        writeSlot(tallyDriver, decimal(selectedTally), tallySlots.base() + selectedSource, true);
        setControl("selected=none", "6", "Tally");
    }
}

/*
 * Sorts the tally driver's slot reports by range into mixer inputs, the three UMD panels and the
 * tally map. The UMD and tally ranges store the number first and then refresh the display if that
 * entry is the one chosen, which is how a value written by a button handler comes back into the
 * caches.
 */
#include "Vantrel.h"

int Vantrel::revertiveEvent(revertive_event& event) {
    if (event.device() != tallyDriver)
        return 0;
    const int slot = event.index();
    const zarn_string text = event.text();

    // Mixer input values are shown, never cached.
    if (slot >= mixerSlots.first && slot <= mixerSlots.last) {
        setControl("text", text, decimal(mixerSlots.panel),
                   zarn_string("Src_%1").arg(slot - mixerSlots.base()));
        return 0;
    }

    // The cache takes every report of its range; the display follows only the chosen entry.
    for (const UmdPanel& panel : umdPanels) {
        if (slot >= panel.slots.first && slot <= panel.slots.last) {
            // Undoes the base() + destination used when writing: with a base of 300, slot 305 is
            // destination 5.
            const int destination = slot - panel.slots.base();
            panel.cache(*this)[destination] = text.toInt();
            if (destination == this->*panel.chosen)
                setControl("text", text, decimal(panel.slots.panel), "UMD_ID");
            return 0;
        }
    }

    if (slot >= tallySlots.first && slot <= tallySlots.last) {
        const int source = slot - tallySlots.base();
        tallyMap[source] = text.toInt();
        if (source == selectedSource)
            setControl("text", text, decimal(tallySlots.panel), "Tally_ID");
    }
    return 0;
}

#include "Vantrel.h"

namespace {
constexpr int mixerSlotBase = 100;
constexpr int tallySlotBase = 700;
} // namespace

int Vantrel::revertiveEvent(revertive_event& event) {
    if (event.device() != tallyDriver)
        return 0;
    const int slot = event.index();
    const zarn_string text = event.text();

    // Mixer input values are shown, never cached.
    if (slot > mixerSlotBase && slot <= mixerSlotBase + mixerInputCount) {
        setControl("text", text, "2", zarn_string("Src_%1").arg(slot - mixerSlotBase));
        return 0;
    }

    // The cache takes every report of its range; the display follows only the chosen entry.
    for (const UmdPanel& panel : umdPanels) {
        if (slot > panel.slotBase && slot <= panel.slotBase + panel.count) {
            const int destination = slot - panel.slotBase;
            panel.cache(*this)[destination] = text.toInt();
            if (destination == this->*panel.chosen)
                setControl("text", text, decimal(panel.id), "UMD_ID");
            return 0;
        }
    }

    if (slot > tallySlotBase && slot <= tallySlotBase + sourceCount) {
        const int source = slot - tallySlotBase;
        tallyMap[source] = text.toInt();
        if (source == selectedSource)
            setControl("text", text, "6", "Tally_ID");
    }
    return 0;
}

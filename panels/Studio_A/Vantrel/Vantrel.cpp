/*
 * Starts the panel set, routes each button press to the handler of its panel and unregisters at
 * the end. The constructor's order matters: layouts are prepared before their controls are set,
 * and the devices are found before the lists, the registration and the polls use their numbers.
 */
#include "Vantrel.h"

#include <iterator>

namespace {

// The index is the panel id minus one, so layoutFile(2) gives "Mixer_Inputs.zarn_ui". The number
// of entries must match panelCount.
const char* const layoutFiles[] = {
    "Menu_Bar.zarn_ui",      "Mixer_Inputs.zarn_ui",  "StudioA_UMD.zarn_ui",
    "CTA_Video_UMD.zarn_ui", "CTA_Audio_UMD.zarn_ui", "PrimarySource.zarn_ui",
};
constexpr int panelCount = 6;

} // namespace

const char* Vantrel::layoutFile(int panel) {
    return panel >= 1 && panel <= panelCount ? layoutFiles[panel - 1] : nullptr;
}

zarn_string Vantrel::decimal(int n) {
    return zarn_string(n, 0, 0, 10);
}

Vantrel::Vantrel(zarn_client_callback* host, const char* panelDirectory)
    : zarn_script_helper(host, panelDirectory) {
    for (int id = 1; id <= panelCount; ++id)
        preparePanel(decimal(id), layoutFile(id), "");

    // A device that is not found leaves its number at 0, and the start-up carries on.
    findDevice("CTA SDI Router", &sdiRouter, nullptr);
    findDevice("CTA Audio Router", &audioRouter, nullptr);
    findDevice("CTA Tally Infodriver", &tallyDriver, nullptr);

    selectGroup(1);
    disableControl(decimal(mixerSlots.panel), "Assign");
    for (const UmdPanel& panel : umdPanels)
        fillDestinationList(panel);
    fillSourceLists();

    // Every list is filled before anything is shown.
    showPanel("1", layoutFile(1), "");
    switchPanel(2);
    setControl("statesheet", "KQSourceSelected", "1", "MixerInput");

    // One registration for the whole map, then a poll of each range.
    registerSlots(tallyDriver, slotMap[0].first, std::end(slotMap)[-1].last, false);
    // The polls leave out the gaps that the registration from 101 to 828 includes, such as 137 to
    // 300.
    for (const VantrelSlotRange& range : slotMap)
        pollSlots(tallyDriver, range.first, range.last);
}

Vantrel::~Vantrel() {
    unregisterDevice(tallyDriver);
}

void Vantrel::buttonEvent(button_event& event) {
    const zarn_string panel = event.panel();
    if (panel == 1) {
        menuBarButton(event);
        return;
    }
    if (panel == 2) {
        mixerInputsButton(event);
        return;
    }
    // Panels 3 to 5 share one handler, and the matching row tells it which of them was pressed.
    for (const UmdPanel& row : umdPanels) {
        if (panel == row.slots.panel) {
            umdButton(row, event);
            return;
        }
    }
    if (panel == 6)
        primarySourceButton(event);
}

#include "Vantrel.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int takeTimer = 1;
constexpr int takePeriod = 500;
// An armed take lasts this many ticks of takePeriod and then disarms itself.
constexpr int flashTicks = 20;

// Group numbers are not bounded, but every number derived from one (the group base, its name
// indices, the pending source) must stay inside int.
constexpr int groupLimit = INT_MAX / Vantrel::outputsPerGroup;

// The output buttons are Out_1 to Out_32.
constexpr char outputPrefix[] = "Out_";

zarn_string outputControl(int output) {
    return zarn_string("Out_%1").arg(output);
}
zarn_string mixerInputControl(int input) {
    return zarn_string("MixIn_%1").arg(input);
}
zarn_string groupControl(int group) {
    return zarn_string("Dest_%1").arg(group);
}

} // namespace

void Vantrel::selectGroup(int group) {
    group = std::clamp(group, -groupLimit + 1, groupLimit);
    const zarn_string panel = decimal(mixerSlots.panel);
    const zarn_string statesheet("statesheet");

    if (selectedGroup != 0) {
        setControl(statesheet, "KQGroupDeselected", panel, groupControl(selectedGroup));
        selectedGroup = 0;
    }
    // The lit output belongs to the old group; a lit Disconnect means the same in any group.
    if (outputSelected) {
        unlight(outputSelected, outputControl(selectedOutput));
        updateTake();
    }

    selectedGroup = group;
    groupBase = outputsPerGroup * group - outputsPerGroup;
    setControl(statesheet, "KQGroupSelected", panel, groupControl(group));

    name_database names(sdiRouter, 3);
    control_row outputs("text", panel, outputPrefix);
    // One name for the whole loop: a missing reply repeats the previous output's name.
    zarn_string name;
    for (int i = 1; i <= outputsPerGroup; ++i) {
        lookupName(names, groupBase + i, name);
        setControl(outputs, i, name);
    }
}

void Vantrel::mixerInputsButton(button_event& event) {
    const zarn_string panel = decimal(mixerSlots.panel);
    const zarn_string control = event.control();

    if (control.startsWith("Dest_")) {
        selectGroup(control.firstInt());
        return;
    }

    if (control.startsWith("Out_")) {
        const int output = control.firstInt();
        // Rejected before anything is unlit, so an out-of-range number leaves the present choice
        // as it was.
        if (output < 1 || output > outputsPerGroup)
            return;
        // An output and Disconnect exclude each other, so choosing one darkens the other.
        unlight(disconnectSelected, "Disconnect");
        unlight(outputSelected, outputControl(selectedOutput));
        selectedOutput = output;
        outputSelected = true;
        setControl("statesheet", "KQSourceSelected", panel, outputControl(output));
        pendingSource = groupBase + output;
        updateTake();
        return;
    }

    if (control == "Disconnect") {
        unlight(outputSelected, outputControl(selectedOutput));
        disconnectSelected = true;
        // Disconnect is a full choice whose number is 0, so pendingSource cannot show whether
        // anything is chosen; the flags do.
        pendingSource = 0;
        setControl("statesheet", "KQSourceSelected", panel, "Disconnect");
        updateTake();
        return;
    }

    if (control.startsWith("MixIn_")) {
        const int input = control.firstInt();
        if (input < 1 || input > mixerInputCount)
            return;
        unlight(mixerInputSelected, mixerInputControl(selectedMixerInput));
        selectedMixerInput = input;
        mixerInputSelected = true;
        setControl("statesheet", "KQSourceSelected", panel, mixerInputControl(input));
        updateTake();
        return;
    }

    if (control == "Cancel") {
        cancelChoice();
        return;
    }

    // Only an armed take has a complete, current choice to write.
    if (control == "Assign" && takeArmed) {
        // Number 37 for MixIn_3 is written as "37" to slot 100 + 3 = 103.
        writeSlot(tallyDriver, decimal(pendingSource), mixerSlots.base() + selectedMixerInput,
                  true);
        // This also disarms the take, so a second press of Assign writes nothing until a new
        // choice is complete.
        cancelChoice();
    }
}

void Vantrel::updateTake() {
    const zarn_string panel = decimal(mixerSlots.panel);
    const bool complete = mixerInputSelected && (outputSelected || disconnectSelected);
    if (complete) {
        // Arming an armed take restarts the flash.
        setControl("statesheet", "KQ_TakeHigh", panel, "Assign");
        enableControl(panel, "Assign");
        flashCount = flashTicks;
        startTimer(takeTimer, takePeriod);
        takeArmed = true;
    } else if (takeArmed) {
        disableControl(panel, "Assign");
        stopTimer(takeTimer);
        takeArmed = false;
    }
}

void Vantrel::cancelChoice() {
    // Every step tests its own flag, so Cancel with nothing chosen and nothing armed sends no
    // command.
    if (takeArmed) {
        stopTimer(takeTimer);
        takeArmed = false;
        disableControl(decimal(mixerSlots.panel), "Assign");
    }
    unlight(mixerInputSelected, mixerInputControl(selectedMixerInput));
    unlight(outputSelected, outputControl(selectedOutput));
    unlight(disconnectSelected, "Disconnect");
}

void Vantrel::unlight(bool& lit, const zarn_string& control) {
    if (lit) {
        lit = false;
        setControl("statesheet", "KQSourceDeselected", decimal(mixerSlots.panel), control);
    }
}

void Vantrel::timerEvent(int id) {
    if (id != takeTimer) {
        stopTimer(id);
        return;
    }
    // Stray ticks after the flash ended keep counting down; never past the bottom of int.
    if (flashCount > INT_MIN)
        --flashCount;
    const zarn_string panel = decimal(mixerSlots.panel);
    // The count has already dropped, so the first tick shows 19, the low state, and the last shows
    // 0, the high one.
    setControl("statesheet", flashCount % 2 == 0 ? "KQ_TakeHigh" : "KQ_TakeLow", panel, "Assign");
    // Only the arming ends here. The chosen buttons stay lit, and the next valid press of an
    // output, Disconnect or a mixer input arms the take again through updateTake if the choice is
    // complete.
    if (flashCount == 0) {
        stopTimer(takeTimer);
        disableControl(panel, "Assign");
        takeArmed = false;
    }
}

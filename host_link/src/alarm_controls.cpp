/*
 * Turns alarm presses into host commands. takeAlarmPress recognises the press and passes its alarm
 * text to actionAlarmControls, which fetches the control list once and then updates the controls
 * one by one. An acknowledgement also reads each control's value first, so that some values
 * survive it.
 */
#include "alarm_controls.h"

#include "host_link/events.h"
#include "host_link/zarn_script_helper.h"

namespace {

constexpr int acknowledge = 4;
constexpr int noValue = -1;

const char* const alarmPanel = "1";

// Values an acknowledgement leaves as they are; any other becomes acknowledged.
bool keepsValue(int value) {
    return value == 0 || value == 2 || value == 3 || value == 4 || value == 5;
}

} // namespace

bool takeAlarmPress(zarn_script_helper& helper, const button_event& event) {
    const zarn_string control = event.control();
    if (control == "ActionAll" && event.head() == "alarm") {
        helper.actionAlarmControls(event.value());
        return true;
    }
    if (control == "AckAll") {
        // Sends the number 4 as text, which takes the one-character path to the same mode as
        // "ack".
        helper.actionAlarmControls(zarn_string(acknowledge, 0, 0, 10));
        return true;
    }
    return false;
}

void zarn_script_helper::actionAlarmControls(const zarn_string& alarm) {
    int mode = noValue;
    if (alarm == "ack") {
        mode = acknowledge;
    } else if (alarm.length() == 1) {
        mode = alarm.toInt();
    }

    const zarn_stringlist controls = listControls(alarmPanel, "alm_");
    for (zarn_stringlistIterator it = controls.begin(); it != controls.end(); ++it) {
        const zarn_string& control = *it;
        setControl("alarm", alarm, alarmPanel, control);
        if (mode == acknowledge) {
            zarn_string current;
            textGet("value", alarmPanel, control, current);
            // A control at 1 is set to 4, while one at 2 or 5 gets the alarm text but no value
            // command.
            if (!keepsValue(current.toInt())) {
                setControl("value", zarn_string(acknowledge, 0, 0, 10), alarmPanel, control);
            }
        } else if (mode != noValue) {
            setControl("value", zarn_string(mode, 0, 0, 10), alarmPanel, control);
        }
    }
}

// The alarm control interception of button presses, applied while alarm handling is on.
#pragma once

class button_event;
class zarn_script_helper;

// Hands an alarm press ("ActionAll" with an alarm command, or "AckAll") to
// helper.actionAlarmControls and returns true; returns false for every other press.
bool takeAlarmPress(zarn_script_helper& helper, const button_event& event);

/*
 * Connects a real Vantrel to a scripted host, so that a test can trigger one event and read
 * exactly the commands it caused. The constructor scripts the replies, start() builds the panel
 * against them, and press(), report() and tick() each empty the record, deliver one event and
 * return what was sent. The free functions at the end build the expected command texts. They are
 * written separately from the panel, so a change of its format shows up as a failed comparison.
 */
#include "vantrel_fixture.h"

#include <cstdio>

// The gaps are deliberate test data: outputs 5 and 97 upwards, audio 1 and 30, and source 128 have
// no reply, which covers a gap at the start, in the middle and at the end of a list.
std::optional<std::string> hostName(int device, int database, int index) {
    if (device == sdiDevice && database == 3 && index >= 1 && index <= 96 && index != 5)
        return "OUT " + std::to_string(index);
    if (device == sdiDevice && database == 1 && index >= 1 && index <= 128)
        return "DST " + std::to_string(index);
    if (device == audioDevice && database == 1 && index >= 2 && index <= 64 && index != 30)
        return "AUD " + std::to_string(index);
    if (device == sdiDevice && database == 0 && index >= 1 && index < 128)
        return "SRC " + std::to_string(index);
    return std::nullopt;
}

VantrelTest::VantrelTest() {
    // Two reply shapes are used on purpose: "7 0" with a second field and "8" without one. The
    // panel must take the first number from both.
    host.answer("SD 'CTA SDI Router'", std::to_string(sdiDevice) + " 0");
    host.answer("SD 'CTA Audio Router'", std::to_string(audioDevice));
    host.answerWith([](const std::string& command) -> panel_test::Reply {
        int device = 0, database = 0, index = 0;
        // Only a command with all three numbers is a name lookup; everything else falls through to
        // no reply.
        if (std::sscanf(command.c_str(), "RN %d %d %d", &device, &database, &index) == 3)
            return hostName(device, database, index);
        return std::nullopt;
    });
}

// The reply is set before the panel exists because the constructor already asks for it. The old
// panel is destroyed before the record is cleared; otherwise its closing commands would land at
// the front of the new stream.
void VantrelTest::start(const char* directory, bool tallyResolved) {
    host.answer("SD 'CTA Tally Infodriver'",
                tallyResolved ? panel_test::Reply(std::to_string(tallyDevice) + " 5")
                              : std::nullopt);
    panel.reset();
    host.clearCommands();
    panel.reset(new Vantrel(&host, directory));
}

void VantrelTest::stop() {
    panel.reset();
}

Commands VantrelTest::press(const char* panelId, const char* control, const char* value) {
    sent();
    // An empty value is sent as an empty command, not as "value=", which is how plain buttons
    // differ from list choices.
    const std::string command = *value ? std::string("value=") + value : std::string();
    panel_test::pressButton(*panel, panelId, control, command);
    return sent();
}

Commands VantrelTest::report(int device, int slot, const char* slotText) {
    sent();
    panel_test::sendRevertive(*panel, device, slot, slotText);
    return sent();
}

Commands VantrelTest::tick(int id) {
    sent();
    panel_test::sendTimerTick(*panel, id);
    return sent();
}

std::optional<std::string> VantrelTest::parent(const char* command) {
    return panel_test::sendParentCommand(*panel, command);
}

// Copies before clearing, since the host owns the list. Clearing also resets the host's count of
// hand-backs.
Commands VantrelTest::sent() {
    Commands out = host.commands();
    host.clearCommands();
    return out;
}

std::string entry(int i, const std::string& name) {
    // Sixteen characters hold any int. Numbers below 100 are padded, so 7 gives "007", while
    // longer ones are not cut.
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    return std::string(number) + " - " + name;
}

std::string sheet(const char* sheetName, int panel, const std::string& control) {
    return "TP 'statesheet=" + std::string(sheetName) + "' '" + std::to_string(panel) + "' '" +
           control + "'";
}

std::string text(const std::string& value, int panel, const std::string& control) {
    return "TP 'text=" + value + "' '" + std::to_string(panel) + "' '" + control + "'";
}

std::string write(int device, const std::string& value, int slot, bool flag) {
    return "IW " + std::to_string(device) + " '" + value + "' " + std::to_string(slot) +
           (flag ? " 1" : " 0");
}

// The tally value editor panel: checks and sets the slots of the tally infodriver through a menu
// bar (panel 1) and five working panels (2 mixer inputs, 3 to 5 UMD identities, 6 primary
// source tally map). All state is plain members; every handler runs on the host's thread, one
// callback at a time.
#pragma once

#include "host_link/zarn_script_helper.h"
#include "zarn_string.h"

// A range of the tally infodriver's slots: entry n of the range (1 to count) is slot base + n.
struct VantrelSlotRange {
    int panel; // the working panel that shows and writes it
    int first;
    int last;
    constexpr int base() const { return first - 1; }
    constexpr int count() const { return last - first + 1; }
};

class Vantrel : public zarn_script_helper {
public:
    // The whole start-up: prepares the six panels, finds the three devices, fills the lists,
    // shows the menu bar and the mixer input panel, registers for and polls the infodriver.
    Vantrel(zarn_client_callback* host, const char* panelDirectory);
    // Unregisters from the infodriver; the base then sends "AS".
    ~Vantrel() override;

    void buttonEvent(button_event& event) override;
    int revertiveEvent(revertive_event& event) override;
    zarn_string parentEvent(parent_event& event) override;
    void timerEvent(int id) override;

    // The infodriver slot map, in slot order: the registration spans it, each range is polled,
    // and each working panel reads and writes its own.
    static constexpr VantrelSlotRange slotMap[] = {
        {2, 101, 136}, // mixer input n: the number assigned to it
        {3, 301, 428}, // studio A UMD identity of SDI router destination n
        {4, 501, 628}, // CTA video UMD identity of SDI router destination n
        {5, 631, 694}, // CTA audio UMD identity of audio router destination n
        {6, 701, 828}, // tally identity of video source n
    };
    static constexpr const VantrelSlotRange& mixerSlots = slotMap[0];
    static constexpr const VantrelSlotRange& studioSlots = slotMap[1];
    static constexpr const VantrelSlotRange& videoSlots = slotMap[2];
    static constexpr const VantrelSlotRange& audioSlots = slotMap[3];
    static constexpr const VantrelSlotRange& tallySlots = slotMap[4];

    // Entries of each range; each cache has one more (entry 0 unused).
    static constexpr int mixerInputCount = mixerSlots.count();
    static constexpr int outputsPerGroup = 32;
    static constexpr int studioCount = studioSlots.count();
    static constexpr int videoCount = videoSlots.count();
    static constexpr int audioCount = audioSlots.count();
    static constexpr int sourceCount = tallySlots.count();

private:
    // The values that tell the three UMD identity panels apart.
    struct UmdPanel {
        const VantrelSlotRange& slots; // its panel, and destination d in slot slots.base() + d
        int Vantrel::*router;          // device the list names come from
        int database;                  // name database of that device
        int keypadLimit;               // the keypad entry never exceeds this
        int Vantrel::*chosen;          // chosen destination, 0 = none
        int Vantrel::*entry;           // keypad entry
        int* (*cache)(Vantrel&);       // identity cache, indexed by destination
    };
    static const UmdPanel umdPanels[3];

    // A list entry of panels 3 to 6 is "nnn - name": its number with at least three digits,
    // the separator, the name.
    static constexpr int entryNumberWidth = 3;
    static constexpr char entrySeparator[] = " - ";
    static constexpr int entryPrefixLength = entryNumberWidth + sizeof entrySeparator - 1;

    // Layout file of panel 1 to 6, null for any other id.
    static const char* layoutFile(int panel);
    // Plain decimal text of n.
    static zarn_string decimal(int n);

    // Menu bar and page switching.
    void menuBarButton(button_event& event);
    void switchPanel(int id);

    // Mixer input panel.
    void selectGroup(int group);
    void mixerInputsButton(button_event& event);
    void updateTake();
    void cancelChoice();
    // A lit button of the choice goes dark: its flag is the one record of "nothing chosen", and
    // the number it chose counts for nothing until chosen again.
    void unlight(bool& lit, const zarn_string& control);

    // UMD identity panels.
    void fillDestinationList(const UmdPanel& panel);
    void umdButton(const UmdPanel& panel, button_event& event);

    // Primary source tally panel.
    void fillSourceLists();
    void primarySourceButton(button_event& event);

    int sdiRouter = 0;
    int audioRouter = 0;
    int tallyDriver = 0;
    int currentPanel = 0;
    int selectedGroup = 0;
    int groupBase = 0;
    int selectedOutput = 0;
    int pendingSource = 0;
    int selectedMixerInput = 0;
    int flashCount = 0;
    int studioDest = 0;
    int studioEntry = 0;
    int videoDest = 0;
    int videoEntry = 0;
    int audioDest = 0;
    int audioEntry = 0;
    int selectedTally = 0;
    int selectedSource = 0;
    int studioUmd[studioCount + 1] = {};
    int videoUmd[videoCount + 1] = {};
    int audioUmd[audioCount + 1] = {};
    int tallyMap[sourceCount + 1] = {};
    bool outputSelected = false;
    bool disconnectSelected = false;
    bool mixerInputSelected = false;
    bool takeArmed = false;
    zarn_string lastListValue;
    zarn_string destName;
    zarn_string myParam;
    zarn_string instance;
};

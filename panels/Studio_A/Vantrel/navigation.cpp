#include "Vantrel.h"

namespace {

// The menu buttons of panel 1, in the order a press is matched, with their working panel.
struct MenuButton {
    const char* control;
    int panel;
};
constexpr MenuButton menuButtons[] = {
    {"MixerInput", 2}, {"StAUMD", 3}, {"CTAUMD", 4}, {"CTAAUMD", 5}, {"PrimaryMap", 6},
};

const char* menuButtonOf(int panel) {
    for (const MenuButton& button : menuButtons) {
        if (button.panel == panel)
            return button.control;
    }
    return nullptr;
}

bool isWorkingPanel(int id) {
    return id >= 2 && id <= 6;
}

} // namespace

void Vantrel::menuBarButton(button_event& event) {
    // The lit button goes dark whatever was pressed; only a menu button lights one again.
    if (const char* lit = menuButtonOf(currentPanel))
        setControl("statesheet", "KQSourceDeselected", "1", lit);

    const zarn_string control = event.control();
    for (const MenuButton& button : menuButtons) {
        if (control == button.control) {
            setControl("statesheet", "KQSourceSelected", "1", button.control);
            switchPanel(button.panel);
            return;
        }
    }
}

void Vantrel::switchPanel(int id) {
    if (currentPanel != 0)
        removePanel(decimal(currentPanel));
    currentPanel = 0;
    if (isWorkingPanel(id)) {
        showPanel(decimal(id), layoutFile(id), "");
        currentPanel = id;
    }
}

// The facility a captured host showed the panel, so that a scenario made from the capture runs
// where the capture ran: each device a look-up (SD) found, under the name and number the host
// gave, and the names the panel read from its name databases (RN). The slot texts the host
// reported by itself are the scenario writer's to add (to_scenario.h), which knows which
// revertives the scenario's host will make. What the host answered from its panels and layouts
// (TG, XI, PS) is the layouts' and not the facility's. The slot ranges views show are those of
// the built-in facility's device of the same name.
#pragma once

#include <string>
#include <vector>

#include "capture_events.h"
#include "facility.h"

namespace panelhost {

struct CapturedFacility {
    Facility facility;
    std::vector<std::string> notes; // "FILE:LINE: what was left out of it, and why"
    std::string error;              // the capture was refused ("FILE:LINE: ...")
};

CapturedFacility facilityFromCapture(capture::EventReader& events);

} // namespace panelhost

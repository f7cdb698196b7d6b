// The built-in facility: the three devices the Vantrel panel looks up, with plausible names, and
// the slot ranges of the tally infodriver that its working panels edit.
#include <initializer_list>
#include <utility>

#include "facility.h"
#include "vantrel_slot_map.h"

namespace panelhost {
namespace {

using Names = std::vector<std::optional<std::string>>;

// Numbered runs of names, "CAM 1" to "CAM 24" and so on, in order.
Names runs(std::initializer_list<std::pair<const char*, int>> groups) {
    Names names;
    for (const auto& [prefix, count] : groups) {
        for (int i = 1; i <= count; ++i) {
            names.emplace_back(std::string(prefix) + " " + std::to_string(i));
        }
    }
    return names;
}

Names sdiSources() {
    Names names = runs({{"CAM", 24},
                        {"VT", 16},
                        {"GFX", 8},
                        {"EVS", 12},
                        {"REM", 16},
                        {"LINE", 12},
                        {"SAT", 8},
                        {"MV OUT", 8},
                        {"FS OUT", 8},
                        {"CTA PGM", 8},
                        {"CTA PVW", 4}});
    for (const char* name : {"BARS", "BLACK", "CLOCK", "TEST"}) {
        names.emplace_back(name);
    }
    return names; // 128
}

Names sdiDestinations() {
    return runs({{"MON", 32},
                 {"MV IN", 32},
                 {"REC", 16},
                 {"TX", 8},
                 {"EVS IN", 12},
                 {"LINE OUT", 12},
                 {"FS IN", 8},
                 {"QC", 4},
                 {"SPARE", 4}}); // 128
}

Names audioDestinations() {
    return runs({{"AUD MON", 16}, {"AUX", 16}, {"REC A", 16}, {"IFB", 8}, {"STREAM", 8}}); // 64
}

} // namespace

Facility defaultFacility() {
    Facility facility;
    facility.description = "The built-in facility: the three devices the Vantrel panel looks up, "
                           "with plausible names and values.";

    Device sdi;
    sdi.name = "CTA SDI Router";
    sdi.number = 7;
    sdi.databases[0] = sdiSources();
    sdi.databases[1] = sdiDestinations();
    sdi.databases[3] = sdiSources(); // what a mixer input can be fed from
    facility.addDevice(std::move(sdi));

    Device audio;
    audio.name = "CTA Audio Router";
    audio.number = 8;
    audio.databases[1] = audioDestinations();
    facility.addDevice(std::move(audio));

    Device tally;
    tally.name = vantrelInfodriver;
    tally.number = 12;
    for (const InfodriverRange& range : vantrelSlotMap) {
        tally.ranges.push_back({range.name, range.first, range.last, range.panel});
    }
    // Every identity starts out as the number of its own destination or source, and mixer input
    // n is fed from source n.
    for (const SlotRange& range : tally.ranges) {
        for (int slot = range.first; slot <= range.last; ++slot) {
            tally.slots[slot] = std::to_string(slot - range.first + 1);
        }
    }
    facility.addDevice(std::move(tally));

    return facility;
}

} // namespace panelhost

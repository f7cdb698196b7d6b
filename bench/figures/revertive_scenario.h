// The scenario the emulator's figures run: the Studio A panel with destination 12 chosen, so
// that slot 312 of the tally infodriver is shown, then revertives of that slot, each of which
// the panel answers with one TP.
#pragma once

#include <cstddef>
#include <string>

namespace figures {

// Writes the scenario with this many revertives to path; false when it cannot.
bool writeRevertiveScenario(const std::string& path, std::size_t revertives);

} // namespace figures

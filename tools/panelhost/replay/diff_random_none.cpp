// Builds without the validator's storms have no random events to diff by.
#include "diff.h"

namespace panelhost {

bool haveRandomEvents() {
    return false;
}

DiffOutcome diffFromRandomEvents(const ScriptLibrary&, const ScriptLibrary&, const Facility&,
                                 const std::string&, std::uint64_t, int, std::size_t) {
    return {};
}

} // namespace panelhost

// The words every front end names a call by, in the traffic log, in problems and in the
// validator's reports: "press 3 MtxDest \"012 - MON 12\"", "revertive device 12 slot 312
// \"42\"", "tick timer 1", "hand back reply of SD 'CTA SDI Router'".
#pragma once

#include <cstddef>
#include <string>

#include "call_record.h"
#include "script_call.h"

namespace panelhost {

// The call; texts longer than textLimit bytes are cut.
std::string describeCall(const capture::CallRecord& record,
                         std::size_t textLimit = std::string::npos);
// A call into the script about to be made.
std::string describeCall(const ScriptCallInfo& call, std::size_t textLimit = std::string::npos);
// A call into the script as problems and reports name what happened in it: the export and the
// destruction by their names, an event as describeCall words it.
std::string callCause(const ScriptCallInfo& call, std::size_t textLimit = std::string::npos);

} // namespace panelhost

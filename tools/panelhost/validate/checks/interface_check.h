// The check of the binary interface: the script object, and the host's object as the library
// calls it, have the layout the platform's host relies on.
#pragma once

#include "checks/check.h"

namespace panelhost::validate {

void interfaceCheck(CheckContext& context);

} // namespace panelhost::validate

// One check in a process of its own, where there is no fork (Windows): the parent starts this
// program again with the arguments below, and the copy runs that one check and reports to the
// parent through the connection the runner set up (child_process.h).
#pragma once

#include <string>
#include <vector>

#include "checks/check.h"

namespace panelhost::validate {

// The arguments, after the program's name, that make a copy of panelhost run one check with
// these options: "validate --check-child NAME ...".
std::vector<std::string> checkChildArguments(const CheckDefinition& definition,
                                             const CheckOptions& options);

// True when the arguments (argv without the program's name) ask for one check's child.
bool isCheckChild(const std::vector<std::string>& arguments);

// Reads back what checkChildArguments wrote; false, with a message, for anything else.
bool parseCheckChild(const std::vector<std::string>& arguments, const CheckDefinition*& definition,
                     CheckOptions& options, std::string& error);

#if defined(_WIN32)
// Runs the check the arguments name and ends the process without running the static
// destructors of the code under test. Returns only when the arguments are not valid.
int checkChildMain(std::vector<std::string> arguments);
#endif

} // namespace panelhost::validate

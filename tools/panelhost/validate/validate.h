// panelhost validate LIBRARY [--panel-dir DIR] [--strictness 1..10] [--seed N] [--junit FILE]
// Runs the battery of named checks against a script library, each in a process of its own;
// exits 0 when every check passed, 1 when one failed, 2 on a usage error.
#pragma once

// argv[0] is the subcommand word "validate"; the options follow.
int validateMain(int argc, char** argv);

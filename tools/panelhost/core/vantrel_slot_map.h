// The tally infodriver's slot map as the Vantrel panel uses it: the ranges its working panels
// show and edit, each holding a number per mixer input, destination or source. The built-in
// facility declares these ranges and the fuzz target holds the panel's writes to them; the
// panel keeps its own copy, as it must not depend on the tools.
#pragma once

namespace panelhost {

struct InfodriverRange {
    const char* name; // as the panel's engineer knows it
    int first;
    int last;
    const char* panel; // the id of the working panel that shows and edits it
};

inline constexpr const char* vantrelInfodriver = "CTA Tally Infodriver";

// clang-format off
inline constexpr InfodriverRange vantrelSlotMap[] = {
    {"Mixer inputs",         101, 136, "2"},
    {"Studio A UMD",         301, 428, "3"},
    {"CTA video UMD",        501, 628, "4"},
    {"CTA audio UMD",        631, 694, "5"},
    {"Primary source tally", 701, 828, "6"},
};
// clang-format on

} // namespace panelhost

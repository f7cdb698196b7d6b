// The texts storms send: slot values, parent commands from the protocol's grammar, and the
// names a varied facility answers with. Each comes from the storm's generator alone.
#pragma once

#include <string>

#include "rng.h"

namespace panelhost::storm {

// A slot's text: mostly plausible values, then the ones that trip parsers and buffers (quotes,
// separators, bytes above 127, lengths about the limits of a write).
std::string slotText(Rng& rng);
// From a small fixed set, a long one among them: what a script keeps of such texts reaches its
// full size early.
std::string steadySlotText(Rng& rng);

// A parent command from the grammar head.sub.sub=value of the parent protocol: its heads and
// near misses of them, any number of sub-fields up to past the 32 a command holds, values with
// '=' and '.' inside, none at all, repeated keys, and every query.
std::string parentCommand(Rng& rng);
std::string steadyParentCommand(Rng& rng);

// A name as a varied facility answers a look-up with, made from a plain one: with an
// apostrophe, empty, long, with separators or bytes above 127 (as UTF-8), or as it was.
std::string oddName(Rng& rng, const std::string& plain);

} // namespace panelhost::storm

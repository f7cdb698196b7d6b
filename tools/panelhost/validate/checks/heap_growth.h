// Whether a script's heap grows with the number of events: the judgement of the heap check
// over samples taken after equal stretches of a storm, past a warm-up. A leak takes the heap to
// a new height in (nearly) every stretch, gaining as much late as early; what a script fills
// once (a cache, its lists) grows it early and then levels off, and a heap that only comes back
// to where it was after freeing a while reaches no new height.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panelhost::validate {

// samples: the script's heap in bytes before the first stretch and after each; at least four
// stretches of eventsPerStretch events each. A message when the heap keeps growing.
std::optional<std::string> heapKeepsGrowing(const std::vector<std::int64_t>& samples,
                                            int eventsPerStretch);

} // namespace panelhost::validate

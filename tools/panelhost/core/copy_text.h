// Copies a text from outside a string into it, in the storage the string has: the texts of
// slots, properties, queued revertives and steps are rewritten at every revertive. Appending to
// the cleared string costs less than assign, which allows for a text that lies in the string
// itself; these never do.
#pragma once

#include <string>
#include <string_view>

namespace panelhost {

inline void copyText(std::string& to, std::string_view from) {
    to.clear();
    to.append(from.data(), from.size());
}

} // namespace panelhost

#include "quote.h"

namespace panelhost {

std::string quote(std::string_view text, std::size_t limit) {
    std::string out = "\"";
    if (text.size() > limit) {
        out.append(text.substr(0, limit)).append("...");
    } else {
        out.append(text);
    }
    return out + "\"";
}

} // namespace panelhost

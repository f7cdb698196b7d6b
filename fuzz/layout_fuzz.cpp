// The layout reader on arbitrary text: no exception escapes and nothing aborts; an accepted
// layout has controls with valid, unique ids and no apostrophe in a text; a refused one gets
// one message naming the file, with no raw control byte.
#include <cstdint>
#include <set>
#include <string>

#include "layout.h"
#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto layout = panelhost::parseLayout(text, "f.zarn_ui", error);
    if (!layout) {
        expectMessage(error, "f.zarn_ui");
        return 0;
    }
    if (layout->controls.empty()) {
        readerFailure("an accepted layout without controls", text);
    }
    std::set<std::string> ids;
    for (const panelhost::LayoutControl& control : layout->controls) {
        if (!panelhost::validControlId(control.id) || !ids.insert(control.id).second) {
            readerFailure("a bad or repeated control id", control.id);
        }
        if (control.text.find('\'') != std::string::npos) {
            readerFailure("an apostrophe in a control's text", control.text);
        }
    }
    return 0;
}

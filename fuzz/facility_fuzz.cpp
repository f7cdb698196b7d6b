// The facility reader on arbitrary text: no exception escapes and nothing aborts; a text it
// accepts writes out and reads back to the same facility; a text it refuses gets one message
// naming the file, with no raw control byte in it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "facility.h"
#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto facility = panelhost::parseFacility(text, "f.json", error);
    if (!facility) {
        expectMessage(error, "f.json");
        return 0;
    }
    const std::string written = panelhost::facilityToJson(*facility);
    const auto back = panelhost::parseFacility(written, "dump.json", error);
    if (!back) {
        readerFailure("the written facility does not read back", error);
    }
    if (panelhost::facilityToJson(*back) != written) {
        readerFailure("the facility read back differs", written);
    }
    return 0;
}

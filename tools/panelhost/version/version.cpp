/*
 * Tells which release this program is and which one a library file claims, by finding a fixed
 * marker in the file's raw bytes and reading the text behind it. libraryVersionLine loads the
 * file, has buildMarkerAuthor search the bytes and cuts the release out of the author it gets
 * back. Each outcome, an unreadable file too, becomes one line of text that ends with this
 * program's own version.
 */
#include "version.h"

#include <fstream>
#include <iterator>

#include "panel_version.h"

namespace panelhost {

namespace {

// Fixed byte for byte in every library built on the script base; the author field follows.
constexpr std::string_view markerPrefix =
    "ZARN_SIG,name=zarn_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,author=";
constexpr std::string_view releaseWord = " release ";
constexpr std::size_t longestAuthor = 200;

} // namespace

std::string versionLine() {
    return std::string("panelhost ") + PANEL_PRODUCT_VERSION;
}

std::string buildMarkerAuthor(std::string_view bytes) {
    // A hit whose author does not qualify is passed over and the search resumes one byte later, so
    // a bare copy of the prefix cannot hide a real marker behind it.
    for (std::size_t at = bytes.find(markerPrefix); at != std::string_view::npos;
         at = bytes.find(markerPrefix, at + 1)) {
        const std::string_view rest = bytes.substr(at + markerPrefix.size());
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos || end == 0 || end > longestAuthor) {
            continue;
        }
        const std::string_view author = rest.substr(0, end);
        bool printable = true;
        for (const char c : author) {
            printable = printable && c >= ' ' && c <= '~';
        }
        if (printable) {
            return std::string(author);
        }
    }
    return {};
}

std::string libraryVersionLine(const std::filesystem::path& library) {
    const std::string self = std::string("this panelhost is ") + PANEL_VERSION;
    const std::string name = library.filename().string();
    std::ifstream in(library, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open leaves the stream failed but not at its end; without this test it would pass
    // for a file with no marker.
    if (!in && !in.eof()) {
        return name + " could not be read for its version; " + self;
    }
    const std::string author = buildMarkerAuthor(bytes);
    if (author.empty()) {
        return name + " has no build marker, so no release version; " + self;
    }
    // The last " release " counts: "a release b release 1.2" gives 1.2.
    const std::size_t release = author.rfind(releaseWord);
    if (release == std::string::npos) {
        return name + " names no release (its build marker's author is \"" + author + "\"); " +
               self;
    }
    return name + " is release " + author.substr(release + releaseWord.size()) +
           " (its build marker); " + self;
}

} // namespace panelhost

// The release a library's bytes name in their build marker, as panelhost validate reports it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel_version.h"
#include "version.h"

namespace {

using namespace std::string_literals;

// The marker up to the start of the author's value. Both suites build their file contents from it,
// so it has to match what the reading code searches for, byte by byte.
const std::string prefix =
    "ZARN_SIG,name=zarn_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,author=";

// bytes is the whole content to search; an empty author means that no usable one is to be found.
struct MarkerCase {
    const char* name;
    std::string bytes;
    std::string author;
};

class BuildMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(BuildMarker, AuthorField) {
    EXPECT_EQ(panelhost::buildMarkerAuthor(GetParam().bytes), GetParam().author);
}

// The s suffix keeps the zero bytes inside the literals, which would otherwise end the text. The
// first literal is split because \x7f followed by E would be read as one longer hex number. The
// cases fix the rule for an author: it ends at a zero byte, is printable, and isn't 300 characters
// long; a marker with an empty author doesn't stop the search for a later one.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BuildMarker,
    ::testing::Values(
        MarkerCase{"AmidOtherData",
                   "\x7f"
                   "ELF\0\0"s +
                       prefix + "team release v1.2\0tail"s,
                   "team release v1.2"},
        MarkerCase{"NoMarker", "\0\0some data\0"s, ""},
        MarkerCase{"CutShortAtTheEndOfTheFile", "\0"s + prefix + "team release v1", ""},
        MarkerCase{"EmptyAuthor", prefix + "\0"s, ""},
        // The reading code's own copy of the prefix comes first in panelhost; the real one
        // follows.
        MarkerCase{"AnEmptyOneBeforeTheReal", prefix + "\0\0"s + prefix + "team\0"s, "team"},
        MarkerCase{"UnprintableAuthor", prefix + "te\x01m\0"s, ""},
        MarkerCase{"AuthorRunningOnWithoutEnd", prefix + std::string(300, 'a') + "\0"s, ""}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return info.param.name; });

// says is the middle of the reported line, between the file's name and the version of this
// panelhost.
struct LineCase {
    const char* name;
    std::string bytes;
    std::string says;
};

class LibraryVersionLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LibraryVersionLine, NamesWhatTheMarkerSays) {
    // In the test's own folder of the build tree: another tree's run may be writing its own.
    const auto file = std::filesystem::current_path() /
                      (std::string("library_version_") + GetParam().name + ".dll");
    {
        // The inner block closes the stream, so that all bytes are on disk before the line is read
        // from the file.
        std::ofstream out(file, std::ios::binary);
        out << GetParam().bytes;
    }
    const std::string line = panelhost::libraryVersionLine(file);
    // Removed before the comparison, so a wrong line leaves no file behind.
    std::filesystem::remove(file);
    EXPECT_EQ(line,
              file.filename().string() + GetParam().says + "; this panelhost is " + PANEL_VERSION);
}

// An author that starts with "tally panel team release " counts as a release, and only the rest of
// it is shown. Another author is quoted in full, and a file without a marker gets its own wording.
INSTANTIATE_TEST_SUITE_P(
    Files, LibraryVersionLine,
    ::testing::Values(
        LineCase{"Release", "MZ\0"s + prefix + "tally panel team release 0a1b2c3d4e5f-dirty\0"s,
                 " is release 0a1b2c3d4e5f-dirty (its build marker)"},
        LineCase{"NoRelease", "MZ\0"s + prefix + "someone else\0"s,
                 " names no release (its build marker's author is \"someone else\")"},
        LineCase{"NoMarker", "MZ\0\0"s, " has no build marker, so no release version"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

} // namespace

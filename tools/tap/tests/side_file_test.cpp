// The side file: what a facility writes beside the tap, and the file names derived from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "side_file.h"

namespace {

using script_tap::parseSideFile;

struct SideCase {
    const char* name;
    const char* text;
    const char* library;
    const char* capture;
    std::vector<std::string> problems;
};

const SideCase sideCases[] = {
    {"both",
     "library = Vantrel.real.dll\ncapture = C:\\captures\\studio a.capture\n",
     "Vantrel.real.dll",
     "C:\\captures\\studio a.capture",
     {}},
    {"comments_blanks_and_crlf",
     "# the tap in studio A\r\n\r\n  library=Vantrel.dll   # the real one\r\n",
     "Vantrel.dll",
     "",
     {}},
    {"no_equals",
     "library Vantrel.dll\n",
     "",
     "",
     {"t.tap:1: expected \"library = FILE\" or \"capture = FILE\""}},
    {"unknown_setting",
     "library = a.dll\nlog = x\n",
     "a.dll",
     "",
     {"t.tap:2: unknown setting \"log\" (library and capture are known)"}},
    {"second_library",
     "library = a.dll\nlibrary = b.dll\n",
     "a.dll",
     "",
     {"t.tap:2: a second \"library\"; ignored"}},
    {"empty_value",
     "capture =\nlibrary = a.dll",
     "a.dll",
     "",
     {"t.tap:1: \"capture\" names no file"}},
    {"empty_file", "", "", "", {}},
};

class SideFileParse : public testing::TestWithParam<SideCase> {};

TEST_P(SideFileParse, TakesWhatItCanAndNamesTheRest) {
    const SideCase& c = GetParam();
    const auto side = parseSideFile(c.text, "t.tap");
    EXPECT_EQ(side.library, c.library);
    EXPECT_EQ(side.capture, c.capture);
    EXPECT_EQ(side.problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(Lines, SideFileParse, testing::ValuesIn(sideCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SideFileNames, SideFileHasTheLibrarysNameWithTheExtensionTap) {
    EXPECT_EQ(script_tap::sideFileOf("C:\\panels\\Vantrel.dll"), "C:\\panels\\Vantrel.tap");
    EXPECT_EQ(script_tap::sideFileOf("/opt/x.y/tap.so"), "/opt/x.y/tap.tap");
    EXPECT_EQ(script_tap::sideFileOf("/opt/x.y/tap"), "/opt/x.y/tap.tap");
}

TEST(SideFileNames, RelativeNamesAreTakenFromTheSideFilesFolder) {
    EXPECT_EQ(script_tap::besideSideFile("C:\\panels\\tap.tap", "real\\Vantrel.dll"),
              "C:\\panels\\real\\Vantrel.dll");
    EXPECT_EQ(script_tap::besideSideFile("/opt/p/tap.tap", "Vantrel.so"), "/opt/p/Vantrel.so");
    EXPECT_EQ(script_tap::besideSideFile("tap.tap", "Vantrel.so"), "Vantrel.so");
    EXPECT_EQ(script_tap::besideSideFile("/opt/p/tap.tap", "/var/x.capture"), "/var/x.capture");
    EXPECT_EQ(script_tap::besideSideFile("C:\\p\\tap.tap", "D:/x.capture"), "D:/x.capture");
    EXPECT_EQ(script_tap::besideSideFile("C:\\p\\tap.tap", "\\\\server\\x"), "\\\\server\\x");
}

TEST(SideFileNames, EachLaterScriptObjectGetsANumberedCapture) {
    EXPECT_EQ(script_tap::captureFileOf("/c/studio.capture", 1), "/c/studio.capture");
    EXPECT_EQ(script_tap::captureFileOf("/c/studio.capture", 2), "/c/studio-2.capture");
    EXPECT_EQ(script_tap::captureFileOf("/c.d/studio", 3), "/c.d/studio-3");
}

} // namespace

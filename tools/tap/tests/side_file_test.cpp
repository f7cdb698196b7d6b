// The side file: what a facility writes beside the tap, in whatever its editor saves, and the
// file names derived from it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "side_file.h"
#include "text_encodings.h"

namespace {

using script_tap::parseSideFile;
using tap_test::utf16;

// One side file as raw bytes and what must come out of it. problems is compared whole and in
// order, so a case with an empty list also demands that nothing is complained about.
struct SideCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> libraries;
    std::string capture;
    std::vector<std::string> problems;
};
// googletest finds this by argument-dependent lookup and shows the case's name in place of a byte
// dump of the struct.
void PrintTo(const SideCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<SideCase> sideCases = {
    {"both",
     "library = Vantrel.real.dll\ncapture = C:\\captures\\studio a.capture\n",
     {"Vantrel.real.dll"},
     "C:\\captures\\studio a.capture",
     {}},
    {"comments_blanks_and_crlf",
     "# the tap in studio A\r\n\r\n   # indented comment\r\n  library=Vantrel.dll  \r\n",
     {"Vantrel.dll"},
     "",
     {}},
    {"hash_inside_a_value_is_part_of_it",
     "capture = studio#2.capture\nlibrary = a.dll\n",
     {"a.dll"},
     "studio#2.capture",
     {}},
    {"hash_after_an_unquoted_name_is_part_of_it",
     "library = a.dll # the real one\n",
     {"a.dll # the real one"},
     "",
     {}},
    {"double_quotes",
     "library = \"C:\\Program Files\\Vantrel.dll\"\n",
     {"C:\\Program Files\\Vantrel.dll"},
     "",
     {}},
    {"single_quotes_and_a_comment_after_them",
     "capture = 'studio#2.capture'   # the second studio\nlibrary='a.dll'",
     {"a.dll"},
     "studio#2.capture",
     {}},
    {"quote_not_closed",
     "library = \"a.dll\nlibrary = b.dll\n",
     {"b.dll"},
     "",
     {"t.tap:1: the quote is not closed; the line is skipped"}},
    {"text_after_the_closing_quote",
     "library = \"a.dll\" b.dll\n",
     {},
     "",
     {"t.tap:1: text after the closing quote (a comment there begins with '#'); the line is "
      "skipped"}},
    {"keys_in_any_case", "LIBRARY = a.dll\nCapture = c.capture\n", {"a.dll"}, "c.capture", {}},
    {"utf8_byte_order_mark", "\xEF\xBB\xBFlibrary = Vantrel.dll\r\n", {"Vantrel.dll"}, "", {}},
    {"utf16_le_with_mark",
     utf16(u"library = Vantrel.dll\r\ncapture = c:\\st\u00FCdio.capture\r\n", false, true),
     {"Vantrel.dll"},
     "c:\\st\xC3\xBC"
     "dio.capture",
     {}},
    {"utf16_be_with_mark",
     utf16(u"library = \"Vantrel.dll\"\r\n", true, true),
     {"Vantrel.dll"},
     "",
     {}},
    {"utf16_le_without_mark",
     utf16(u"library = Vantrel.dll\n", false, false),
     {"Vantrel.dll"},
     "",
     {}},
    {"utf16_surrogate_pair",
     utf16(u"library = \U0001F3A5.dll\n", false, true),
     {"\xF0\x9F\x8E\xA5.dll"},
     "",
     {}},
    {"utf16_odd_length",
     utf16(u"library = a.dll\n", false, true) + "x",
     {"a.dll"},
     "",
     {"t.tap: UTF-16 text of an odd number of bytes; the last byte is ignored"}},
    {"no_equals",
     "library Vantrel.dll\nlibrary = a.dll\n",
     {"a.dll"},
     "",
     {"t.tap:1: expected \"library = FILE\" or \"capture = FILE\"; the line is skipped"}},
    {"unknown_setting",
     "library = a.dll\nlog\x1B[2J = x\n",
     {"a.dll"},
     "",
     {"t.tap:2: unknown setting \"log\\x1B[2J\" (library and capture are known); the line is "
      "skipped"}},
    {"library_named_twice",
     "library = a.dll\nlibrary = b.dll\n",
     {"a.dll", "b.dll"},
     "",
     {"t.tap:2: a second \"library\"; it is tried when the one on line 1 does not load"}},
    {"capture_named_twice",
     "capture = a.capture\ncapture = b.capture\n",
     {},
     "a.capture",
     {"t.tap:2: a second \"capture\"; the one on line 1 stands"}},
    {"empty_value",
     "capture =\nlibrary = \"\"\nlibrary = a.dll",
     {"a.dll"},
     "",
     {"t.tap:1: \"capture\" names no file; the line is skipped",
      "t.tap:2: \"library\" names no file; the line is skipped"}},
    {"nul_byte",
     tap_test::raw("library = a\0.dll\nlibrary = b.dll\n"),
     {"b.dll"},
     "",
     {"t.tap:1: a NUL byte, which no text holds; the line is skipped"}},
    {"empty_file", "", {}, "", {}},
};

class SideFileParse : public testing::TestWithParam<SideCase> {};

// The bytes go straight to the parser and no file is opened; "t.tap" serves as the name in the
// messages. No conversion is passed here, unlike in the code page test below.
TEST_P(SideFileParse, TakesWhatItCanAndNamesTheRest) {
    const SideCase& c = GetParam();
    const auto side = parseSideFile(c.bytes, "t.tap");
    EXPECT_EQ(side.libraries, c.libraries);
    EXPECT_EQ(side.capture, c.capture);
    EXPECT_EQ(side.problems, c.problems);
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, SideFileParse, testing::ValuesIn(sideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A conversion whose effect can be seen: text that went through it comes out in capitals. The
// explicit range a to z leaves bytes such as \xFC as they are, whatever the locale, so "st\xFC"
// becomes "ST\xFC".
std::string upperCase(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

TEST(SideFileText, TextThatIsNotUtf8GoesThroughTheSystemsCodePage) {
    // Latin-1 u-umlaut, as an older editor saves it in a Western code page.
    const auto side = parseSideFile("library = st\xFC"
                                    "dio.dll\n",
                                    "t.tap", upperCase);
    // Capitals prove the conversion ran: a lone \xFC followed by d is not valid UTF-8. The key may
    // be capitalised along with the value, which does no harm as keys are accepted in any case.
    EXPECT_EQ(side.libraries, std::vector<std::string>{"ST\xFC"
                                                       "DIO.DLL"});
    const auto utf8 = parseSideFile("library = st\xC3\xBC"
                                    "dio.dll\n",
                                    "t.tap", upperCase);
    // The same name in valid UTF-8 keeps its small letters, so the conversion was left out.
    EXPECT_EQ(utf8.libraries, std::vector<std::string>{"st\xC3\xBC"
                                                       "dio.dll"});
}

// The example is written for the platform it ships for: it names the default real library of a
// tap in the panel's place, and a capture by a full name of this platform.
TEST(SideFileText, TheShippedExampleSaysWhatItsCommentsSayOnItsPlatform) {
    std::ifstream in(EXAMPLE_SIDE_FILE, std::ios::binary);
    ASSERT_TRUE(in) << EXAMPLE_SIDE_FILE;
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto side = parseSideFile(bytes, "example.tap");
#if defined(_WIN32)
    const std::string tap = "Vantrel.dll";
    const bool full = side.capture.size() > 3 && side.capture.compare(1, 2, ":\\") == 0;
#else
    const std::string tap = "Vantrel.so";
    const bool full = side.capture.size() > 1 && side.capture[0] == '/';
#endif
    EXPECT_EQ(side.libraries, std::vector<std::string>{script_tap::defaultLibraryOf(tap)});
    EXPECT_TRUE(full) << side.capture;
    EXPECT_EQ(side.problems, std::vector<std::string>{});
}

// The extension is looked for in the file name alone: in /opt/x.y/tap the dot belongs to a folder,
// so .tap is appended and x.y stays whole.
TEST(SideFileNames, SideFileHasTheLibrarysNameWithTheExtensionTap) {
    EXPECT_EQ(script_tap::sideFileOf("C:\\panels\\Vantrel.dll"), "C:\\panels\\Vantrel.tap");
    EXPECT_EQ(script_tap::sideFileOf("/opt/x.y/tap.so"), "/opt/x.y/tap.tap");
    EXPECT_EQ(script_tap::sideFileOf("/opt/x.y/tap"), "/opt/x.y/tap.tap");
}

// "real" goes in front of the extension, which keeps .dll or .so at the end; a name without an
// extension gets .real as its ending.
TEST(SideFileNames, TheDefaultRealLibraryIsTheTapsNameWithReal) {
    EXPECT_EQ(script_tap::defaultLibraryOf("C:\\panels\\Vantrel.dll"),
              "C:\\panels\\Vantrel.real.dll");
    EXPECT_EQ(script_tap::defaultLibraryOf("/opt/x.y/tap.so"), "/opt/x.y/tap.real.so");
    EXPECT_EQ(script_tap::defaultLibraryOf("/opt/x.y/tap"), "/opt/x.y/tap.real");
}

// A leading slash, a drive letter and a double backslash each mark a full path, which comes back
// unchanged. The Windows and Unix forms are expected to work on either system, since nothing here
// depends on the platform. A side file without a folder adds nothing to the name.
TEST(SideFileNames, RelativeNamesAreTakenFromTheSideFilesFolder) {
    EXPECT_EQ(script_tap::besideSideFile("C:\\panels\\tap.tap", "real\\Vantrel.dll"),
              "C:\\panels\\real\\Vantrel.dll");
    EXPECT_EQ(script_tap::besideSideFile("/opt/p/tap.tap", "Vantrel.so"), "/opt/p/Vantrel.so");
    EXPECT_EQ(script_tap::besideSideFile("tap.tap", "Vantrel.so"), "Vantrel.so");
    EXPECT_EQ(script_tap::besideSideFile("/opt/p/tap.tap", "/var/x.capture"), "/var/x.capture");
    EXPECT_EQ(script_tap::besideSideFile("C:\\p\\tap.tap", "D:/x.capture"), "D:/x.capture");
    EXPECT_EQ(script_tap::besideSideFile("C:\\p\\tap.tap", "\\\\server\\x"), "\\\\server\\x");
}

// Number 1 is the plain name and numbering starts at -2. As above, a dot in a folder's name is not
// taken for an extension.
TEST(SideFileNames, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(script_tap::captureFileOf("/c/studio.capture", 1), "/c/studio.capture");
    EXPECT_EQ(script_tap::captureFileOf("/c/studio.capture", 2), "/c/studio-2.capture");
    EXPECT_EQ(script_tap::captureFileOf("/c.d/studio", 3), "/c.d/studio-3");
}

// Escape, bell and delete become \x1B, \x07 and \x7F in visible characters, so a name from a side
// file cannot steer a terminal. The two bytes of the UTF-8 letter pass through and it stays
// readable.
TEST(SideFileNames, MessagesShowControlBytesEscaped) {
    EXPECT_EQ(script_tap::printable("a\x1B[31m\a\x7F\xC3\xBC"), "a\\x1B[31m\\x07\\x7F\xC3\xBC");
}

} // namespace

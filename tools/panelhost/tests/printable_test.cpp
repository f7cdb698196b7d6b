/*
 * Runs a table of texts through printable and compares the results with exact strings. Control
 * bytes, DEL and bytes that are not valid UTF-8 come out as escapes, while well-formed characters
 * pass unchanged. A text over its limit is cut and ends in "...".
 */
#include <gtest/gtest.h>

#include "quote.h"

using namespace panelhost;

struct Shown {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string shown;
};

class Printable : public testing::TestWithParam<Shown> {};

// No echo of outside input may steer a terminal, nor run on without end.
TEST_P(Printable, EscapesControlsAndCutsLongTexts) {
    EXPECT_EQ(printable(GetParam().text, GetParam().limit), GetParam().shown);
}

// The limit does not count characters: "ab" and a three-byte sign are three characters, yet with
// limit 3 the sign is dropped whole. The 7 keeps the NUL and the "c" after it in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Printable,
    testing::Values(Shown{"PlainText", "CAM 12 - it's", 100, "CAM 12 - it's"},
                    Shown{"TitleSequence", "\x1b]0;owned\x07", 100, "\\e]0;owned\\x07"},
                    Shown{"LineEndsAndNul", std::string("a\nb\r\t\0c", 7), 100,
                          "a\\nb\\r\\t\\x00c"},
                    Shown{"Delete", "x\x7fy", 100, "x\\x7fy"},
                    Shown{"Utf8KeptWhole", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", 100,
                          "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
                    Shown{"C1ControlInUtf8",
                          "a\xC2\x9B"
                          "2J",
                          100, "a\\xc2\\x9b2J"},
                    Shown{"Latin1Bytes", "\xE9t\xE9 \x9B", 100, "\\xe9t\\xe9 \\x9b"},
                    Shown{"Surrogate", "\xED\xA0\x80", 100, "\\xed\\xa0\\x80"},
                    Shown{"CutAtTheLimit", "abcdefgh", 3, "abc..."},
                    Shown{"CutNeverSplitsACharacter", "ab\xE2\x82\xAC", 3, "ab..."}),
    [](const auto& info) { return std::string(info.param.name); });

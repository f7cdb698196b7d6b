/*
 * Checks how the text of a host command is taken apart: a word, then fields parted by single
 * blanks, with texts in apostrophes and numbers bare. The first test reads the fields of
 * well-formed commands through their accessors. The two tables of cases then cover refusals, one
 * asking for the reason, the other just for a yes or no. The last test goes to parsePlainDecimal
 * directly, which reads a decimal within given limits.
 */
#include <climits>
#include <optional>

#include <gtest/gtest.h>

#include "host_command.h"

using panelhost::parseHostCommand;

TEST(HostCommand, NamesTheFieldsOfEachWord) {
    using panelhost::Field;
    using panelhost::Word;
    std::string error;
    auto tp = parseHostCommand("TP 'text=Cam 1' '3' 'DestName'", error);
    ASSERT_TRUE(tp) << error;
    EXPECT_EQ(tp->word(), Word::TP);
    // The apostrophes mark the field and are not part of its value; blanks between them are kept,
    // as in "text=Cam 1".
    EXPECT_EQ(tp->setting(), "text=Cam 1");
    EXPECT_EQ(tp->panel(), "3");
    EXPECT_EQ(tp->control(), "DestName");

    auto iw = parseHostCommand("IW 12 '' 301 1", error);
    ASSERT_TRUE(iw) << error;
    EXPECT_EQ(iw->device(), 12);
    EXPECT_EQ(iw->text(Field::Value), "");
    // An empty text is a field that was given. text() returns "" here, so has() is what shows that
    // the field was there.
    EXPECT_TRUE(iw->has(Field::Value));
    EXPECT_EQ(iw->slot(), 301);
    EXPECT_EQ(iw->number(Field::Flag), 1);

    auto ir = parseHostCommand("IR 12 101 828 'ADD'", error);
    ASSERT_TRUE(ir) << error;
    EXPECT_EQ(ir->first(), 101);
    EXPECT_EQ(ir->last(), 828);
    EXPECT_EQ(ir->text(Field::Option), "ADD");
    // The option may be left out, and the command is still well-formed with three numbers.
    auto plain = parseHostCommand("IR 12 101 828", error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->has(Field::Option));

    auto et = parseHostCommand("ET 1", error);
    ASSERT_TRUE(et) << error;
    EXPECT_EQ(et->number(Field::Timer), 1);
    EXPECT_FALSE(et->has(Field::Period));
    // A number left out reads as 0, so a caller that must tell "ET 1" from "ET 1 0" has to ask
    // has() first.
    EXPECT_EQ(et->number(Field::Period), 0);

    auto ps = parseHostCommand("PS '2' 'dir/Mixer_Inputs.zarn_ui' 'x'", error);
    ASSERT_TRUE(ps) << error;
    EXPECT_EQ(ps->text(Field::File), "dir/Mixer_Inputs.zarn_ui");
    EXPECT_EQ(ps->text(Field::Extra), "x");
    EXPECT_EQ(ps->control(), ""); // PS names no control
    EXPECT_TRUE(parseHostCommand("AS", error));
    auto rn = parseHostCommand("RN -1 0 5", error);
    ASSERT_TRUE(rn) << error;
    // Negative numbers are well-formed as a device; whether such a device exists is not the
    // parser's concern.
    EXPECT_EQ(rn->device(), -1);
    EXPECT_EQ(rn->number(Field::Index), 5);
}

// Holds a fragment of the reason, so the rest of the message can change without touching the
// cases.
struct Malformed {
    const char* name;
    const char* text;
    const char* why; // part of the message
};

class HostCommandMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(HostCommandMalformed, IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(parseHostCommand(GetParam().text, error));
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

// A text has no way to escape an apostrophe: in "TP 'a''3' 'b'" the second one closes the text,
// and a blank has to follow. With two blanks, as in "IU  12", the field begins at the second blank
// and is neither text nor number. A number too large for its field gets that same reason, so
// 99999999999 is refused like 012.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandMalformed,
    testing::Values(Malformed{"UnknownWord", "XX '1'", "unknown command word 'XX'"},
                    Malformed{"Empty", "", "too short"},
                    Malformed{"MissingField", "TP 'text=1' '3'", "TP takes 3 fields, not 2"},
                    Malformed{"ExtraField", "PR '3' '4'", "PR takes 1 fields, not 2"},
                    Malformed{"NumberInQuotes", "IW '12' '5' 301 1", "must be a number"},
                    Malformed{"TextWithoutQuotes", "IW 12 5 301 1", "must be a text"},
                    Malformed{"UnclosedText", "SD 'CTA SDI", "no closing apostrophe"},
                    Malformed{"TwoBlanks", "IU  12", "neither a text"},
                    Malformed{"LeadingZero", "IU 012", "neither a text"},
                    Malformed{"TrailingBlank", "IU 12 ", "neither a text"},
                    Malformed{"NoBlank", "TP 'a''3' 'b'", "expected one blank"},
                    Malformed{"TooLarge", "IU 99999999999", "neither a text"},
                    Malformed{"FlagOfIW", "IW 12 '5' 301 2", "the flag of IW must be 0 or 1"},
                    Malformed{"OptionOfIR", "IR 12 1 2 'add'", "the option of IR must be 'ADD'"}),
    [](const auto& info) { return std::string(info.param.name); });

struct GrammarCase {
    const char* text;
    bool wellFormed;
};

// Each pair of texts lies close to the border of the grammar. 4294967296 is 2 to the 32nd and
// would wrap to 0 in 32 bits, so it must be refused and not cut down. A trailing blank or line
// feed makes a command malformed too, so nothing may be trimmed before parsing.
const GrammarCase grammarCases[] = {
    {"AS", true},
    {"PS '1' '/panels/Menu_Bar.zarn_ui'", true},
    {"PI '2' 'Mixer_Inputs.zarn_ui' 'x'", true},
    {"TP 'text=a`b' '1' 'Label'", true},
    {"TP '=' '1' 'Label'", true},
    {"IR 12 101 828 'ADD'", true},
    {"IW 12 '' 301 1", true},
    {"RN 7 -1 0", true},
    {"ET 1", true},
    {"ET 1 500", true},
    {"AS ", false},
    {"PS  '1' 'f'", false},
    {"PS '1' 'f' ", false},
    {"PS '1 'f'", false},
    {"TP 'text=it's' '1' 'Label'", false},
    {"TP 'text' '1'", false},
    {"IW 12 '5' 301 2", false},
    {"IR 12 101 828 'add'", false},
    {"IP 12 007 9", false},
    {"ET 1 +5", false},
    {"IU -0", false},
    {"IU 4294967296", false},
    {"IU '12'", false},
    {"SD CTA", false},
    {"XX 'a'", false},
    {"ps '1' 'f'", false},
    {"IU 12\n", false},
    {"", false},
};

class HostCommandGrammar : public testing::TestWithParam<GrammarCase> {};

// The texts serve as data and not as test names, so the failure output carries the text and the
// parser's error.
TEST_P(HostCommandGrammar, TellsWellFormedFromMalformed) {
    std::string error;
    const bool parsed = parseHostCommand(GetParam().text, error).has_value();
    EXPECT_EQ(parsed, GetParam().wellFormed) << GetParam().text << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(Texts, HostCommandGrammar, testing::ValuesIn(grammarCases));

struct DecimalCase {
    const char* text;
    long long min;
    long long max;
    // Empty when the text must be refused; a refusal is thus distinct from a valid 0.
    std::optional<long long> value;
};

// The limits are inclusive, and one spelling is accepted for each value: no plus sign, leading
// zero, blank or "-0". The cases at the ends of long long check overflow while digits are
// gathered: 9223372036854775808 is one above the maximum, yet with a minus sign it is the minimum
// and must be read. In "1/" the slash is the character just before '0' in ASCII, which catches a
// digit test that is off by one.
TEST(PlainDecimal, ReadsOnlyPlainDecimalsInTheirRange) {
    const DecimalCase cases[] = {
        {"0", 0, 10, 0},
        {"-12", INT_MIN, INT_MAX, -12},
        {"2147483647", INT_MIN, INT_MAX, 2147483647},
        {"-2147483648", INT_MIN, INT_MAX, -2147483648LL},
        {"2147483648", INT_MIN, INT_MAX, std::nullopt},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"007", 0, 10, std::nullopt},
        {"-0", INT_MIN, INT_MAX, std::nullopt},
        {"+5", INT_MIN, INT_MAX, std::nullopt},
        {" 5", INT_MIN, INT_MAX, std::nullopt},
        {"5 ", INT_MIN, INT_MAX, std::nullopt},
        {"", INT_MIN, INT_MAX, std::nullopt},
        {"-", INT_MIN, INT_MAX, std::nullopt},
        {"99999999999999999999", LLONG_MIN, LLONG_MAX, std::nullopt},
        {"9223372036854775807", LLONG_MIN, LLONG_MAX, LLONG_MAX},
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, std::nullopt},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN},
        {"-9223372036854775809", LLONG_MIN, LLONG_MAX, std::nullopt},
        {"12a", INT_MIN, INT_MAX, std::nullopt},
        {"1/", INT_MIN, INT_MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the text in a failure, as the cases share one EXPECT line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panelhost::parsePlainDecimal(c.text, c.min, c.max), c.value);
    }
}

/*
 * Checks zarn_string and zarn_stringlist from the outside: where the characters are stored, what
 * copies, moves and operations on a string's own buffer leave behind, how numbers are written and
 * read, and how texts are cut, filled and joined. Contents are compared as std::string through
 * text(), while storedInside() looks only at the address of the buffer. Number formatting and
 * parsing run as parameterised suites, and the other tables are local arrays looped under
 * SCOPED_TRACE, so a failure names its row. The tests share no state and need no order.
 */
#include "zarn_string.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Tells inline from heap storage without access to private members: the text is inline exactly
// when c_str() points into the object's own sizeof s bytes.
bool storedInside(const zarn_string& s) {
    const char* p = s.c_str();
    const char* begin = reinterpret_cast<const char*>(&s);
    return p >= begin && p < begin + sizeof s;
}

// Reads up to the terminator, so a wrong stored length would not show here; tests that care check
// length() as well.
std::string text(const zarn_string& s) {
    return std::string(s.c_str());
}

// ---- storage and value semantics ----

TEST(ZarnStringStorage, ShortTextsLiveInsideTheObjectLongOnesDoNot) {
    // Exactly inlineCapacity characters must still fit, so the capacity does not count the
    // terminator.
    const std::string full(zarn_string::inlineCapacity, 'x');
    zarn_string fits(full.c_str());
    EXPECT_TRUE(storedInside(fits));
    EXPECT_EQ(fits.length(), static_cast<int>(zarn_string::inlineCapacity));

    // One character more crosses the limit: the text already held has to move to the heap together
    // with the new character.
    zarn_string grown(fits);
    grown += 'y';
    EXPECT_FALSE(storedInside(grown));
    EXPECT_EQ(text(grown), full + "y");

    // Reaching the capacity by single appends must not switch to the heap early, as growth that
    // reserves ahead would do.
    zarn_string built;
    for (std::size_t i = 0; i < zarn_string::inlineCapacity; ++i)
        built += "z";
    EXPECT_TRUE(storedInside(built));
}

TEST(ZarnStringStorage, MovesKeepTheTextWhetherInlineOrOnTheHeap) {
    const std::string longText(200, 'L');
    for (const std::string& value : {std::string("short"), longText}) {
        SCOPED_TRACE(value.size());
        zarn_string source(value.c_str());
        zarn_string moved(std::move(source));
        EXPECT_EQ(text(moved), value);
        // An inline text cannot be handed over by pointer, so the new object must hold it in its
        // own bytes; a pointer into source would fail here.
        EXPECT_EQ(storedInside(moved), value.size() <= zarn_string::inlineCapacity);
        EXPECT_TRUE(source.isEmpty()); // NOLINT: moved-from is defined as empty

        // The target starts with a text of its own, so the move assignment also has to replace
        // existing content, with a short and with a long source.
        zarn_string target("previous text that is long enough to need the heap, surely, yes");
        target = std::move(moved);
        EXPECT_EQ(text(target), value);
        // The moved-from object stays usable.
        moved = "again";
        EXPECT_EQ(text(moved), "again");
    }
}

// The lengths 3, 50 and 90 double to 6, 100 and 180 on the self-append, so the operations are
// tried on small and large buffers.
TEST(ZarnStringStorage, SelfAssignmentAndSelfAppendAreSafe) {
    for (const std::string& value :
         {std::string("abc"), std::string(50, 'm'), std::string(90, 'h')}) {
        SCOPED_TRACE(value.size());
        zarn_string s(value.c_str());
        zarn_string& alias = s;
        s = alias;
        EXPECT_EQ(text(s), value);
        // A self-move must keep the text, unlike a move into another object, which leaves the
        // source empty.
        s = std::move(alias);
        EXPECT_EQ(text(s), value);
        s += alias;
        EXPECT_EQ(text(s), value + value);
        // The source pointer lies inside the destination: "abcabc" must become "bcabc". Releasing
        // or clearing the buffer before copying would lose the text.
        s = s.c_str() + 1; // assigning a tail of its own buffer
        EXPECT_EQ(text(s), (value + value).substr(1));
        // The append may need a larger buffer while its source still points into the old one, so
        // the old buffer has to outlive the copy.
        s += s.c_str();
        EXPECT_EQ(text(s), (value + value).substr(1) + (value + value).substr(1));
    }
}

// Short texts are copied as whole words: every length up to past the inline capacity, copied,
// appended to itself and assigned a tail of itself, keeps every byte.
TEST(ZarnStringStorage, EveryLengthKeepsEveryByte) {
    // Running 8 past the capacity covers inline texts, the exact limit and the first heap sizes.
    for (std::size_t n = 0; n <= zarn_string::inlineCapacity + 8; ++n) {
        std::string value;
        // The letters cycle through A to Z, so a byte that is dropped, repeated or shifted by
        // fewer than 26 places changes the text.
        for (std::size_t i = 0; i < n; ++i)
            value += static_cast<char>('A' + i % 26);
        SCOPED_TRACE(n);
        const zarn_string original(value.c_str());
        zarn_string copy(original);
        EXPECT_EQ(text(copy), value);
        copy += original;
        EXPECT_EQ(text(copy), value + value);
        // Each offset gives a different overlap of source and destination; from == n is the empty
        // tail at the terminator. ASSERT ends the test at the first mismatch instead of repeating
        // it for the remaining offsets.
        for (std::size_t from = 0; from <= n; ++from) {
            zarn_string tail(original);
            tail = tail.c_str() + from;
            ASSERT_EQ(text(tail), value.substr(from)) << "tail from " << from;
            ASSERT_EQ(tail.length(), static_cast<int>(n - from));
        }
    }
}

// The numbers 0 to 999 give 10 + 180 + 2700 digits and 1000 commas, 3890 characters in all, so the
// buffer has to grow far beyond the inline text without losing a piece.
TEST(ZarnStringStorage, RepeatedAppendsBuildALongText) {
    zarn_string s;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        s += zarn_string(i, 0, 0, 10);
        s += ',';
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(text(s), expected);
    EXPECT_EQ(s.length(), static_cast<int>(expected.size()));
}

TEST(ZarnString, NullTextIsTakenAsEmpty) {
    // A typed pointer selects the const char* overloads; a bare nullptr or 0 could match others or
    // be ambiguous.
    const char* null = nullptr;
    zarn_string s(null);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_STREQ(s.c_str(), "");
    s = "x";
    s = null;
    EXPECT_TRUE(s.isEmpty());
    s += null;
    EXPECT_TRUE(s == null);
    EXPECT_TRUE(s.startsWith(null));
    // Without a marker a null argument changes nothing; with one, as in the next check, the marker
    // is replaced by nothing.
    EXPECT_EQ(text(zarn_string("a").arg(null)), "a");
    EXPECT_EQ(text(zarn_string("%1!").arg(null)), "!");
    EXPECT_EQ(text(zarn_string("a") + null), "a");
    EXPECT_EQ(text(null + zarn_string("b")), "b");
}

TEST(ZarnString, JoiningAndComparingWithLiteralsOnEitherSide) {
    const zarn_string a("Dest_");
    const zarn_string joined = a + "12";
    EXPECT_TRUE(joined == "Dest_12");
    EXPECT_TRUE("Dest_12" == joined);
    EXPECT_FALSE("Dest_1" == joined);
    EXPECT_TRUE("Dest_1" != joined);
    EXPECT_TRUE(joined != a);
    EXPECT_TRUE(joined == a + zarn_string("12"));
    EXPECT_TRUE(zarn_string("x") + a == "xDest_");
    // Comparison covers the whole length, so a trailing blank makes a difference, just as the
    // prefix "Dest_1" is not equal above.
    EXPECT_TRUE(joined != "Dest_12 ");
    EXPECT_STREQ(static_cast<const char*>(joined), "Dest_12");
    EXPECT_EQ(joined.length(), 7);
}

// ---- numbers in and out ----

struct NumberCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits or underscores.
    const char* name;
    int n;
    // 0 means no padding, and the width is then ignored: 5 with width 4 stays "5".
    char fill;
    // A minimum that counts the sign too; longer numbers are not cut, so 1234 with width 3 stays
    // "1234".
    unsigned width;
    // Bases 2 to 36 are valid; the rows with 1, 0, 37 and -16 expect decimal instead.
    int base;
    const char* expected;
};

class ZarnStringNumber : public testing::TestWithParam<NumberCase> {};

// The constructor and arg() must format alike, so each row goes through both; the angle brackets
// show that the text around the marker survives padding.
TEST_P(ZarnStringNumber, FormatsLikeTheConstructorAndArg) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(text(zarn_string(c.n, c.fill, c.width, c.base)), c.expected);
    EXPECT_EQ(text(zarn_string("<%1>").arg(c.n, c.fill, c.width, c.base)),
              std::string("<") + c.expected + ">");
}

// The place of the sign depends on the fill: -1 with zeros to width 3 is "-01", but with blanks to
// width 4 it is "  -1". The INT_MIN rows matter because its magnitude does not fit in an int, so
// simply negating it would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZarnStringNumber,
    testing::Values(
        NumberCase{"Zero", 0, 0, 0, 10, "0"}, NumberCase{"Plain", 42, 0, 0, 10, "42"},
        NumberCase{"Negative", -17, 0, 0, 10, "-17"},
        NumberCase{"IntMax", INT_MAX, 0, 0, 10, "2147483647"},
        NumberCase{"IntMin", INT_MIN, 0, 0, 10, "-2147483648"},
        NumberCase{"NoFillIgnoresWidth", 5, 0, 4, 10, "5"},
        NumberCase{"ThreeDigitsOne", 1, '0', 3, 10, "001"},
        NumberCase{"ThreeDigitsTwelve", 12, '0', 3, 10, "012"},
        NumberCase{"ThreeDigitsFull", 128, '0', 3, 10, "128"},
        NumberCase{"WiderThanWidth", 1234, '0', 3, 10, "1234"},
        NumberCase{"ZeroFillSignFirst", -1, '0', 3, 10, "-01"},
        NumberCase{"BlankFillSignWithDigits", -1, ' ', 4, 10, "  -1"},
        NumberCase{"BlankFillSeven", 42, ' ', 7, 10, "     42"},
        NumberCase{"ZeroFillNegativeWide", -42, '0', 9, 10, "-00000042"},
        NumberCase{"PaddedPastTheInlineText", 7, '0', 70, 10,
                   "00000000000000000000000000000000000000000000000000000000000000000000"
                   "07"},
        NumberCase{"Hex", 255, 0, 0, 16, "ff"}, NumberCase{"Base36", 35, 0, 0, 36, "z"},
        NumberCase{"BinaryPadded", 5, '0', 8, 2, "00000101"},
        NumberCase{"BinaryIntMin", INT_MIN, 0, 0, 2, "-10000000000000000000000000000000"},
        NumberCase{"BaseOneIsDecimal", 42, 0, 0, 1, "42"},
        NumberCase{"BaseZeroIsDecimal", 42, 0, 0, 0, "42"},
        NumberCase{"Base37IsDecimal", 42, 0, 0, 37, "42"},
        NumberCase{"NegativeBaseIsDecimal", 42, 0, 0, -16, "42"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    const char* input;
    // The number at the start, after blanks and with an optional sign directly before the digits;
    // 0 when the text starts otherwise, as "Dest_12" does.
    int toInt;
    // The first run of digits anywhere in the text, without its sign; 0 when there is none.
    int firstInt;
};

class ZarnStringParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ZarnStringParse, ReadsTheNumber) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(zarn_string(c.input).toInt(), c.toInt);
    EXPECT_EQ(zarn_string(c.input).firstInt(), c.firstInt);
}

// Both readers stop at the int limits instead of wrapping. "-2147483648" shows the difference:
// toInt gives INT_MIN, while firstInt sees 2147483648, one above INT_MAX, and gives INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZarnStringParse,
    testing::Values(ParseCase{"Decimal", "12", 12, 12}, ParseCase{"Empty", "", 0, 0},
                    ParseCase{"NoDigits", "abc", 0, 0}, ParseCase{"SignOnly", "-", 0, 0},
                    ParseCase{"DestId", "Dest_12", 0, 12}, ParseCase{"PadKey", "Pad_7", 0, 7},
                    ParseCase{"ListEntry", "001 - CAM 1", 1, 1},
                    ParseCase{"LeadingBlanks", " \t 42x", 42, 42}, ParseCase{"Signs", "+5", 5, 5},
                    // A sign belongs to toInt's number, never to firstInt's run of digits.
                    ParseCase{"Negative", "-5", -5, 5},
                    ParseCase{"MinusBeforeRun", "Gain-12dB", 0, 12},
                    ParseCase{"MinusInControlId", "Dest_-3", 0, 3},
                    ParseCase{"MinusNotRightBefore", "- 3", 0, 3},
                    ParseCase{"IntMax", "2147483647", INT_MAX, INT_MAX},
                    ParseCase{"IntMin", "-2147483648", INT_MIN, INT_MAX},
                    ParseCase{"SaturatesHigh", "99999999999999999999", INT_MAX, INT_MAX},
                    ParseCase{"SaturatesLow", "-99999999999999999999", INT_MIN, INT_MAX},
                    ParseCase{"SaturatesInside", "x_2147483648_y", 0, INT_MAX}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Equality with an int compares the written form, not the parsed value: "02" and "+7" would parse
// to 2 and 7 but are not equal to them, and the empty text is not equal to 0.
TEST(ZarnString, EqualsAnIntOnlyInPlainDecimal) {
    const struct {
        const char* input;
        int n;
        bool equal;
    } cases[] = {{"2", 2, true},
                 {"02", 2, false},
                 {" 2", 2, false},
                 {"2x", 2, false},
                 {"", 0, false},
                 {"0", 0, true},
                 {"-7", -7, true},
                 {"+7", 7, false},
                 {"-2147483648", INT_MIN, true},
                 {"3", 2, false},
                 {"2147483647", INT_MAX, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(zarn_string(c.input) == c.n, c.equal);
        EXPECT_EQ(zarn_string(c.input) != c.n, !c.equal);
    }
}

// ---- pieces of a text ----

TEST(ZarnString, StartsWithAndRight) {
    const zarn_string s("Dest_12");
    EXPECT_TRUE(s.startsWith("Dest_"));
    EXPECT_TRUE(s.startsWith(""));
    EXPECT_TRUE(s.startsWith("Dest_12"));
    EXPECT_FALSE(s.startsWith("Dest_123"));
    EXPECT_FALSE(s.startsWith("Pad_"));

    // right() limits n to the length: 8 and INT_MAX give all 7 characters, negative values give
    // the empty text.
    const struct {
        int n;
        const char* expected;
    } cases[] = {{0, ""},  {2, "12"},    {7, "Dest_12"}, {8, "Dest_12"}, {INT_MAX, "Dest_12"},
                 {-1, ""}, {INT_MIN, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(text(s.right(c.n)), c.expected);
    }
}

TEST(ZarnString, ArgFillsTheLowestMarkerEverywhereAndChains) {
    // Only the lowest number present is filled: "%3 %7" becomes "a %7". A % not followed by 1 to 9
    // is plain text, so in "100%%1" the first % stays and the result is "100%5".
    const struct {
        const char* pattern;
        const char* value;
        const char* expected;
    } cases[] = {
        {"Dest_%1", "12", "Dest_12"},
        {"%1 and %1", "x", "x and x"},
        {"%2-%1", "a", "%2-a"},
        {"%3 %7", "a", "a %7"},
        {"no marker", "a", "no marker"},
        {"%0 %a %", "a", "%0 %a %"},
        {"%1", "%1%2", "%1%2"}, // inserted text is not scanned again
        {"100%%1", "5", "100%5"},
        {"", "a", ""},
        {"%1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(text(zarn_string(c.pattern).arg(c.value)), c.expected);
        EXPECT_EQ(text(zarn_string(c.pattern).arg(zarn_string(c.value))), c.expected);
    }
    // Each call in a chain fills the lowest marker left: %1 takes "a", %2 takes 7 and %3 takes 3
    // padded to "003".
    EXPECT_EQ(text(zarn_string("%1.%2=%3").arg("a").arg(7).arg(3, '0', 3, 10)), "a.7=003");
    EXPECT_EQ(text(zarn_string("%2 %1-%1%").arg(5)), "%2 5-5%");
    EXPECT_EQ(text(zarn_string("%1 - ").arg(7, '0', 3, 10) + "CAM 7"), "007 - CAM 7");
    // Pattern and value are the same object, so the result must be built apart from both; the %1
    // that comes in with the value stays.
    const zarn_string self("<%1>");
    EXPECT_EQ(text(self.arg(self)), "<<%1>>");
}

TEST(ZarnString, SplitAtTheFirstCharacter) {
    // position is the zero-based index of the first separator, or -1 without one. The separator
    // itself goes into neither piece, and later ones stay in the second.
    const struct {
        const char* input;
        int position;
        const char* before;
        const char* after;
    } cases[] = {{"key=value", 3, "key", "value"},
                 {"a=b=c", 1, "a", "b=c"},
                 {"=x", 0, "", "x"},
                 {"x=", 1, "x", ""},
                 {"none", -1, "none", ""},
                 {"", -1, "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The outputs start with a text so that a split that leaves one untouched is caught, above
        // all the second when there is no separator.
        zarn_string before("stale"), after("stale");
        EXPECT_EQ(zarn_string(c.input).split('=', before, after), c.position);
        EXPECT_EQ(text(before), c.before);
        EXPECT_EQ(text(after), c.after);
    }
}

// An output may be the string being split, so both pieces must be taken before either is stored.
TEST(ZarnString, SplitIntoItself) {
    zarn_string s("head=tail");
    zarn_string after;
    s.split('=', s, after);
    EXPECT_EQ(text(s), "head");
    EXPECT_EQ(text(after), "tail");

    zarn_string t("head=tail");
    zarn_string before;
    t.split('=', before, t);
    EXPECT_EQ(text(before), "head");
    EXPECT_EQ(text(t), "tail");

    // With one object for everything, the first piece would be the whole text and the second
    // empty; the empty result shows that the second is stored last.
    zarn_string u("no separator");
    u.split('=', u, u);
    EXPECT_EQ(text(u), "");
}

// ---- lists ----

std::string joined(const zarn_stringlist& list) {
    // The brackets make empty pieces visible: "a,,b" gives "[a][][b]".
    std::string out;
    for (zarn_stringlistIterator it = list.begin(); it != list.end(); ++it)
        out += std::string("[") + (*it).c_str() + "]";
    return out;
}

TEST(ZarnStringList, SplitsIntoPieces) {
    // n separators give n + 1 pieces, empty ones included, so "," gives two. The empty text is the
    // exception and gives none.
    const struct {
        const char* input;
        int count;
        const char* pieces;
    } cases[] = {
        {"", 0, ""},        {"a", 1, "[a]"}, {"a,b,c", 3, "[a][b][c]"}, {"a,,b", 3, "[a][][b]"},
        {"a,", 2, "[a][]"}, {",", 2, "[][]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const zarn_stringlist list(c.input, ',');
        EXPECT_EQ(list.count(), c.count);
        EXPECT_EQ(joined(list), c.pieces);
        // Joining again gives back the text.
        EXPECT_EQ(text(list.toString(',')), c.input);
    }
}

TEST(ZarnStringList, AppendJoinCopyAndIndex) {
    zarn_stringlist list;
    EXPECT_EQ(text(list.toString('\n')), "");
    EXPECT_FALSE(list.begin() != list.end());

    const std::string longEntry(100, 'q');
    list << "one" << zarn_string(longEntry.c_str()) << "";
    EXPECT_EQ(list.count(), 3);
    // Separators stand only between entries; the final line break comes from the empty third
    // entry.
    EXPECT_EQ(text(list.toString('\n')), "one\n" + longEntry + "\n");
    EXPECT_EQ(text(list.at(0)), "one");
    // An index outside 0 to count() - 1 gives the empty text instead of failing.
    EXPECT_EQ(text(list.at(3)), "");
    EXPECT_EQ(text(list.at(-1)), "");

    // The copy must keep its 3 entries when the original grows to 4; the assignment below then
    // replaces them all.
    zarn_stringlist copy(list);
    list << "four";
    EXPECT_EQ(copy.count(), 3);
    copy = list;
    EXPECT_EQ(copy.count(), 4);
    zarn_stringlist moved(std::move(copy));
    // The empty third entry shows as the two commas in a row.
    EXPECT_EQ(text(moved.toString(',')), "one," + longEntry + ",,four");
}

} // namespace

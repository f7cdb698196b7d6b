/*
 * Pins down the two text splitters of the host link: parsed_command, which cuts a command into
 * head, sub-fields and value, and decodeZARNString, which cuts a reply into tokens. Both are
 * driven by tables of texts with the fields expected. Besides the contents, the tests check where
 * the pointers lead: fields that were found lie in the record's own copy, and unused ones share
 * zarn_empty_text. They also fix what happens at the limit of 32 sub-fields or tokens.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_link/decode_zarn_string.h"
#include "host_link/parsed_command.h"

namespace {

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// words(3) gives "w1 w2 w3", the single text whose tokens wordList(3) lists.
std::string words(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += (i > 1 ? " w" : "w") + std::to_string(i);
    }
    return text;
}

std::vector<std::string> wordList(int count) {
    std::vector<std::string> list;
    for (int i = 1; i <= count; ++i) {
        list.push_back("w" + std::to_string(i));
    }
    return list;
}

// ---- parsed_command ----

struct ParseCase {
    const char* name;
    std::string text;
    // Passes a null pointer instead of text. Such a case leaves text empty, since the checks for
    // an empty input key on that.
    bool isNull;
    std::string head;
    std::vector<std::string> subs;
    std::string value;
    // Tells "a=", which has an empty value, from "a", which has none.
    bool hasValue;
};

class ParsedCommandTest : public testing::TestWithParam<ParseCase> {};

// Contents are compared through std::string, but comparisons with zarn_empty_text or buffer
// compare addresses, since both sides are then character pointers.
TEST_P(ParsedCommandTest, SplitsHeadSubFieldsAndValue) {
    const ParseCase& c = GetParam();
    const parsed_command command(c.isNull ? nullptr : c.text.c_str());

    EXPECT_EQ(command.head, c.head);
    // Must stop the test on a mismatch, because the loop below indexes c.subs by the record's own
    // count.
    ASSERT_EQ(command.subCount, static_cast<int>(c.subs.size()));
    for (int k = 0; k < command.subCount; ++k) {
        EXPECT_EQ(command.sub[k], c.subs[k]) << "sub " << k;
    }
    EXPECT_EQ(command.value, c.value);
    EXPECT_EQ(command.hasValue, c.hasValue ? 1 : 0);

    // Unset texts are the one shared empty text, never null.
    for (int k = command.subCount; k < parsed_command::maxSubs; ++k) {
        EXPECT_EQ(command.sub[k], zarn_empty_text) << "sub " << k;
    }
    if (!command.hasValue) {
        EXPECT_EQ(command.value, zarn_empty_text);
    }
    if (c.text.empty()) {
        EXPECT_EQ(command.buffer, nullptr);
        EXPECT_EQ(command.head, zarn_empty_text);
    } else {
        // Every field lies in the record's own copy, not in the caller's text.
        ASSERT_NE(command.buffer, nullptr);
        EXPECT_NE(command.buffer, c.text.c_str());
        EXPECT_EQ(command.head, command.buffer);
    }
}

// The first equals sign ends the dotted part, so in "a.b=c.d=e" everything after it is value.
// Blanks and quotes have no meaning here, unlike in the token splitter.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParsedCommandTest,
    testing::Values(
        ParseCase{"HeadAndValue", "alarm=ack", false, "alarm", {}, "ack", true},
        ParseCase{"Query", "return=all", false, "return", {}, "all", true},
        ParseCase{"HeadAlone", "_events", false, "_events", {}, "", false},
        ParseCase{"SubFields", "a.b.c", false, "a", {"b", "c"}, "", false},
        ParseCase{
            "DotsAndEqualsAfterValueBelongToIt", "a.b=c.d=e", false, "a", {"b"}, "c.d=e", true},
        ParseCase{"EmptyHeadBeforeEquals", "=x", false, "", {}, "x", true},
        ParseCase{"TrailingDotGivesEmptySub", "a.", false, "a", {""}, "", false},
        ParseCase{"TrailingEqualsGivesEmptyValue", "a=", false, "a", {}, "", true},
        ParseCase{"DoubleDot", "a..b", false, "a", {"", "b"}, "", false},
        ParseCase{
            "BlanksAndQuotesAreOrdinary", "a 'b'.c d=e 'f", false, "a 'b'", {"c d"}, "e 'f", true},
        ParseCase{"ThirtyTwoDotsStopBeforeEquals", "h" + repeat(".s", 32) + "=v", false, "h",
                  [] {
                      // The 32nd dot opens the last sub-field and ends the search, so the equals
                      // sign stays text: 31 times "s", then "s=v", and no value.
                      std::vector<std::string> subs(31, "s");
                      subs.push_back("s=v");
                      return subs;
                  }(),
                  "", false},
        ParseCase{"ThirtyThreeDotsLastSubHoldsTheRest", "h" + repeat(".s", 33) + "=v", false, "h",
                  [] {
                      // With one dot more, the last sub-field also keeps that dot and gives
                      // "s.s=v".
                      std::vector<std::string> subs(31, "s");
                      subs.push_back("s.s=v");
                      return subs;
                  }(),
                  "", false},
        ParseCase{"Empty", "", false, "", {}, "", false},
        ParseCase{"Null", "", true, "", {}, "", false}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// An empty head that was really present points at the start of the copy, not at the shared empty
// text used for unset fields.
TEST(ParsedCommand, EmptyHeadBeforeEqualsLiesInTheCopy) {
    const parsed_command command("=x");
    EXPECT_NE(command.head, zarn_empty_text);
    EXPECT_EQ(command.head, command.buffer);
}

// ---- decodeZARNString ----

struct TokenCase {
    const char* name;
    std::string text;
    bool isNull;
    char quote;
    std::vector<std::string> tokens;
};

class DecodeZarnStringTest : public testing::TestWithParam<TokenCase> {};

// Follows the same pattern as the parser test: the count first, then the contents, then the unused
// places up to maxTokens.
TEST_P(DecodeZarnStringTest, SplitsTokens) {
    const TokenCase& c = GetParam();
    const decodeZARNString decoded(c.isNull ? nullptr : c.text.c_str(), c.quote);

    EXPECT_EQ(decoded.quote, c.quote);
    ASSERT_EQ(decoded.count, static_cast<int>(c.tokens.size()));
    for (int k = 0; k < decoded.count; ++k) {
        EXPECT_EQ(decoded.tokens[k], c.tokens[k]) << "token " << k;
    }
    for (int k = decoded.count; k < decodeZARNString::maxTokens; ++k) {
        EXPECT_EQ(decoded.tokens[k], zarn_empty_text) << "token " << k;
    }
    if (c.text.empty()) {
        EXPECT_EQ(decoded.buffer, nullptr);
    } else {
        ASSERT_NE(decoded.buffer, nullptr);
        // The first token starts where the buffer does, even if it is empty.
        EXPECT_EQ(decoded.tokens[0], decoded.buffer);
    }
}

// A run of blanks separates once and a quote separates too. Since the first token begins at the
// very start, " a" and "'b c' d" both open with an empty one, and "''" gives two: the one before
// the quote and the quoted one. A tab is ordinary text.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeZarnStringTest,
    testing::Values(
        TokenCase{"TwoNumbers", "12 3", false, '\'', {"12", "3"}},
        TokenCase{"RunOfBlanksSeparatesOnce", "a  b", false, '\'', {"a", "b"}},
        TokenCase{"LeadingBlankGivesEmptyFirstToken", " a", false, '\'', {"", "a"}},
        TokenCase{"TrailingBlanksAddNothing", "a   ", false, '\'', {"a"}},
        TokenCase{"BlanksAlone", "   ", false, '\'', {""}},
        TokenCase{"QuotedBlanksStayInToken", "a 'b c' d", false, '\'', {"a", "b c", "d"}},
        TokenCase{"LeadingQuoteGivesEmptyFirstToken", "'b c' d", false, '\'', {"", "b c", "d"}},
        TokenCase{"EmptyQuotedPair", "a '' b", false, '\'', {"a", "", "b"}},
        TokenCase{"TwoApostrophesAlone", "''", false, '\'', {"", ""}},
        TokenCase{"QuoteSeparatesLikeBlank", "ab'cd'ef", false, '\'', {"ab", "cd", "ef"}},
        TokenCase{"UnclosedQuoteRunsToEnd", "a 'b c", false, '\'', {"a", "b c"}},
        TokenCase{"OnlyBlankSeparates", "a\tb", false, '\'', {"a\tb"}},
        TokenCase{"OtherQuoteCharacter", "say \"x y\" 'z", false, '"', {"say", "x y", "'z"}},
        TokenCase{"ThirtyTwoTokensKept", words(32), false, '\'', wordList(32)},
        TokenCase{"TokensBeyondThirtyTwoIgnored", words(40), false, '\'', wordList(32)},
        TokenCase{"EmptyPairAsThirtyThirdIgnored", words(32) + " ''", false, '\'', wordList(32)},
        TokenCase{"Empty", "", false, '\'', {}}, TokenCase{"Null", "", true, '\'', {}}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

} // namespace

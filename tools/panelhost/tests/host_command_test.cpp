#include <gtest/gtest.h>

#include "host_command.h"

using panelhost::parseHostCommand;

TEST(HostCommand, SplitsTextsAndNumbersOfEachWord) {
    std::string error;
    auto tp = parseHostCommand("TP 'text=Cam 1' '3' 'DestName'", error);
    ASSERT_TRUE(tp) << error;
    EXPECT_EQ(tp->word, "TP");
    EXPECT_EQ(tp->texts, (std::vector<std::string>{"text=Cam 1", "3", "DestName"}));

    auto iw = parseHostCommand("IW 12 '' 301 1", error);
    ASSERT_TRUE(iw) << error;
    EXPECT_EQ(iw->texts, std::vector<std::string>{""});
    EXPECT_EQ(iw->numbers, (std::vector<long long>{12, 301, 1}));

    auto ir = parseHostCommand("IR 12 101 828 'ADD'", error);
    ASSERT_TRUE(ir) << error;
    EXPECT_EQ(ir->texts, std::vector<std::string>{"ADD"});
    EXPECT_TRUE(parseHostCommand("ET 1", error));
    EXPECT_TRUE(parseHostCommand("PS '2' 'dir/Mixer_Inputs.zarn_ui' 'x'", error));
    EXPECT_TRUE(parseHostCommand("AS", error));
    EXPECT_TRUE(parseHostCommand("RN -1 0 5", error));
}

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
                    Malformed{"TooLarge", "IU 99999999999", "neither a text"}),
    [](const auto& info) { return std::string(info.param.name); });

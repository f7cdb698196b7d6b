// The change history: filters by slot and words, the newest kept in order, CSV as spreadsheets
// read it.
#include "change_history.h"

#include <gtest/gtest.h>

namespace panelhost::web {
namespace {

SlotChangeRecord change(int slot, std::string before, std::string after, std::string cause,
                        std::string detail) {
    SlotChangeRecord r;
    r.unixMs = 1714564800250; // 2024-05-01T12:00:00.250Z
    r.clockMs = 1000;
    r.slot = slot;
    r.before = std::move(before);
    r.after = std::move(after);
    r.cause = std::move(cause);
    r.detail = std::move(detail);
    return r;
}

class ChangeHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        history.add(change(312, "12", "42", "press", "press 3 Set"));
        history.add(change(107, "0", "5", "press", "press 2 Assign"));
        history.add(change(312, "42", "77", "set slot", "set slot 312"));
        history.add(change(705, "", "9", "parent command", "parent \"x=1\""));
    }
    std::vector<int> slots(const char* range, const char* words, std::size_t limit = 100) {
        std::vector<int> out;
        auto f = HistoryFilter::parse(range, words);
        EXPECT_TRUE(f);
        for (const auto* r : history.latest(*f, limit)) {
            out.push_back(r->slot);
        }
        return out;
    }
    ChangeHistory history;
};

TEST_F(ChangeHistoryTest, FiltersBySlotRangeAndEveryWord) {
    EXPECT_EQ(slots("", ""), (std::vector<int>{312, 107, 312, 705}));
    EXPECT_EQ(slots("312", ""), (std::vector<int>{312, 312}));
    EXPECT_EQ(slots("101-400", "PRESS"), (std::vector<int>{312, 107}));
    EXPECT_EQ(slots("", "press assign"), (std::vector<int>{107}));
    EXPECT_EQ(slots("", "77"), (std::vector<int>{312}));
    EXPECT_EQ(slots("", "", 2), (std::vector<int>{312, 705})) << "the newest, oldest first";
    for (const char* bad : {"x", "400-300", "1-", "70000"}) {
        EXPECT_FALSE(HistoryFilter::parse(bad, "")) << bad;
    }
    EXPECT_EQ(history.lastId(), 4u);
}

TEST_F(ChangeHistoryTest, CsvQuotesSeparatorsAndDefusesFormulas) {
    auto quoted = change(313, "a,b", "say \"hi\"", "set slot", "=HYPERLINK(\"x\")");
    quoted.range = "Studio A UMD";
    history.add(quoted);
    history.add(change(314, "-5", "+x", "set slot", "@cmd"));
    auto f = HistoryFilter::parse("313-314", "");
    EXPECT_EQ(history.csv(*f),
              "time,clock_ms,slot,range,old,new,cause,detail\r\n"
              "2024-05-01T12:00:00.250Z,1000,313,Studio A UMD,\"a,b\",\"say \"\"hi\"\"\",set slot,"
              "\"'=HYPERLINK(\"\"x\"\")\"\r\n"
              "2024-05-01T12:00:00.250Z,1000,314,,-5,'+x,set slot,'@cmd\r\n");
}

} // namespace
} // namespace panelhost::web

// The change history: one row an event, writes that change nothing left out, a cap in bytes,
// filters by slot and words, and the CSV export written in pieces, the newest kept past its limit.
#include "change_history.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace panelhost::web {
namespace {

// Builds an event without an id: the history numbers events from 1 in the order they are added,
// and the tests below name them by that number. The fixed times let the CSV rows be compared
// exactly; 1500 ms shows there as 1.500.
HistoryEvent event(std::string cause, std::string detail, std::vector<SlotChange> changes) {
    HistoryEvent e;
    e.unixMs = 1714564800250; // 2024-05-01T12:00:00.250Z
    e.clockMs = 1500;
    e.cause = std::move(cause);
    e.detail = std::move(detail);
    e.changes = std::move(changes);
    return e;
}

const std::vector<SlotRange> ranges = {{"Studio A UMD", 301, 428, "3"}, {"Sources", 701, 828, "6"}};

// next() appends to out, so leaving it uncleared gathers the whole export. The export is taken by
// value because reading uses it up.
std::string csvOf(HistoryCsv csv) {
    std::string out;
    int pieces = 0;
    while (csv.next(out)) {
        ++pieces;
    }
    EXPECT_GT(pieces, 0);
    return out;
}

class ChangeHistoryTest : public ::testing::Test {
protected:
    // These become events 1 to 4. The write of 0 over 0 in slot 402 is dropped, so they hold four
    // changes in all, one each, which the export limits of 3 and 4 below depend on.
    void SetUp() override {
        history.add(event("press", "press 3 Set", {{312, "12", "42"}}));
        history.add(event("press", "press 4 AllZero", {{401, "5", "0"}, {402, "0", "0"}}));
        history.add(event("set slot", "set slot 312", {{312, "42", "77"}}));
        history.add(event("parent command", "parent \"x=1\"", {{705, "", "9"}}));
    }
    std::vector<std::uint64_t> ids(const char* slots, const char* words, std::size_t limit = 100) {
        std::vector<std::uint64_t> out;
        auto f = HistoryFilter::parse(slots, words);
        EXPECT_TRUE(f);
        for (const auto& e : history.latest(*f, limit)) {
            out.push_back(e->id);
        }
        return out;
    }
    ChangeHistory history{ranges};
};

// An event left with no real change is not stored and uses up no id: the size and lastId() both
// stay at 4.
TEST_F(ChangeHistoryTest, OneRowAnEventAndNothingThatChangedNothing) {
    history.add(event("press", "press 6 Set", {{705, "9", "9"}}));
    EXPECT_EQ(history.size(), 4u) << "a write of the value a slot holds is no change";
    const auto all = history.latest({}, 10);
    ASSERT_EQ(all.size(), 4u);
    ASSERT_EQ(all[1]->changes.size(), 1u) << "402 stayed 0";
    EXPECT_EQ(all[1]->changes[0].slot, 401);
    EXPECT_EQ(history.lastId(), 4u);
}

// All words must be found, in any case, but each may be found in a different place: "studio 77"
// takes one from the range's name and the other from the new value of event 3.
TEST_F(ChangeHistoryTest, FiltersBySlotRangeAndEveryWord) {
    EXPECT_EQ(ids("", ""), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(ids("312", ""), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(ids("300-450", "PRESS"), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(ids("", "press allzero"), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(ids("", "studio 77"), (std::vector<std::uint64_t>{3})) << "range names and values";
    EXPECT_EQ(ids("", "", 2), (std::vector<std::uint64_t>{3, 4})) << "the newest, oldest first";
    // Refused are text, a reversed or open range, a number too high for a slot, and signs.
    for (const char* bad : {"x", "400-300", "1-", "70000", "-5", "+5"}) {
        EXPECT_FALSE(HistoryFilter::parse(bad, "")) << bad;
    }
}

TEST(ChangeHistory, ForgetsTheOldestPastItsCapInBytes) {
    ChangeHistory history(ranges, 64 * 1024);
    for (int i = 0; i < 5000; ++i) {
        history.add(
            event("set slot", "set slot 313", {{313, std::to_string(i), std::to_string(i + 1)}}));
    }
    // How many events fit depends on their size in memory, so the count is only bounded loosely.
    // Ids keep counting past what was forgotten, hence lastId() is still 5000.
    EXPECT_LE(history.bytes(), history.capBytes());
    EXPECT_GT(history.size(), 100u);
    EXPECT_LT(history.size(), 5000u);
    EXPECT_EQ(history.latest({}, 1).front()->changes[0].after, "5000") << "the newest kept";
    EXPECT_EQ(history.lastId(), 5000u);
}

TEST_F(ChangeHistoryTest, CsvQuotesSeparatorsAndDefusesFormulas) {
    history.add(
        event("set slot", "=HYPERLINK(\"x\")", {{313, "a,b", "say \"hi\""}, {314, "-5", "+x"}}));
    auto f = HistoryFilter::parse("313-314", "");
    const std::string csv = csvOf(HistoryCsv(ranges, history.all(), *f));
    const std::string time = localTime(1714564800250);
    EXPECT_EQ(csv, "time,clock_s,event,cause,control,slot,range,old,new,detail\r\n" + time +
                       ",1.500,5,set slot,,313,Studio A UMD,\"a,b\",\"say \"\"hi\"\"\","
                       "\"'=HYPERLINK(\"\"x\"\")\"\r\n" +
                       time +
                       ",1.500,5,set slot,,314,Studio A UMD,-5,'+x,\"'=HYPERLINK(\"\"x\"\")\"\r\n");
}

// The time of day in the zone the process runs in, with its offset from UTC; the day is the
// zone's own, a day after or before UTC's far enough east or west. Zones in the form both C
// libraries read (a name of three letters, then the hours to add to reach UTC).
struct ZoneCase {
    const char* name;
    const char* tz;
    const char* shown; // of 2024-05-01T12:00:00.250Z
};
void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << c.name;
}

const ZoneCase zoneCases[] = {
    {"Utc", "UTC0", "2024-05-01 12:00:00.250 +00:00"},
    {"QuarterHourEastPastMidnight", "CHA-12:45", "2024-05-02 00:45:00.250 +12:45"},
    {"FourteenHoursEast", "LIN-14", "2024-05-02 02:00:00.250 +14:00"},
    {"TwelveHoursWest", "BAK+12", "2024-05-01 00:00:00.250 -12:00"},
    {"HalfHourWest", "NST+3:30", "2024-05-01 08:30:00.250 -03:30"},
};

void setZone(const char* tz) {
#if defined(_WIN32)
    _putenv((std::string("TZ=") + (tz != nullptr ? tz : "")).c_str());
    _tzset();
#else
    if (tz != nullptr) {
        setenv("TZ", tz, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
}

class ZoneTest : public ::testing::TestWithParam<ZoneCase> {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadZone_ = tz != nullptr;
        zone_ = hadZone_ ? tz : "";
        setZone(GetParam().tz);
    }
    void TearDown() override { setZone(hadZone_ ? zone_.c_str() : nullptr); }

private:
    bool hadZone_ = false;
    std::string zone_;
};

TEST_P(ZoneTest, ShowsTheZonesDayTimeAndOffset) {
    // The offset is kept per thread for the hour; a thread that has not asked yet sees the zone
    // just set.
    std::string shown;
    std::thread([&] { shown = localTime(1714564800250); }).join();
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest, ::testing::ValuesIn(zoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeHistoryTest, AnExportPastItsLimitKeepsTheNewestAndSaysSo) {
    // Three of the four events' changes fit: the oldest goes, and the last line says so.
    const std::string cut = csvOf(HistoryCsv(ranges, history.all(), {}, 3));
    // The search text spans the id and cause columns, so it can match only the row of event 1.
    EXPECT_EQ(cut.find(",1,press,"), std::string::npos) << cut;
    EXPECT_NE(cut.find(",4,parent command,"), std::string::npos) << cut;
    EXPECT_NE(cut.rfind("\"cut: an export holds the newest 3 changes"), std::string::npos) << cut;
    // A limit that falls inside an event keeps that event's newest changes.
    ChangeHistory one(ranges);
    one.add(event("press", "press 4 AllZero", {{401, "1", "0"}, {402, "2", "0"}, {403, "3", "0"}}));
    const std::string part = csvOf(HistoryCsv(ranges, one.all(), {}, 2));
    // Of 401, 402 and 403 a limit of 2 drops the first and keeps the last two.
    EXPECT_EQ(part.find(",401,"), std::string::npos) << part;
    EXPECT_NE(part.find(",403,"), std::string::npos) << part;
    // Within the limit: no such line.
    const std::string whole = csvOf(HistoryCsv(ranges, history.all(), {}, 4));
    // Four changes under a limit of 4: reaching the limit is not passing it.
    EXPECT_EQ(whole.find("cut:"), std::string::npos) << whole;
}

// out is cleared after each piece, so its size is that of one piece and not of the export so far.
// The 20000 rows and the header make 20001 lines, which also needs the default cap to hold every
// event.
TEST(ChangeHistory, AnExportComesInBoundedPieces) {
    ChangeHistory history(ranges);
    for (int i = 0; i < 20000; ++i) {
        history.add(
            event("set slot", "set slot 313", {{313, std::to_string(i), std::to_string(i + 1)}}));
    }
    HistoryCsv csv(ranges, history.all(), {});
    std::size_t lines = 0, pieces = 0;
    for (std::string out; csv.next(out); out.clear()) {
        EXPECT_LT(out.size(), 80u * 1024u);
        lines += static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        ++pieces;
    }
    EXPECT_EQ(lines, 20001u);
    EXPECT_GT(pieces, 10u);
}

} // namespace
} // namespace panelhost::web

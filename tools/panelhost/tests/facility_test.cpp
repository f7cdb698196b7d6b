/*
 * Checks the facility: the devices the host serves, with their name databases, slots and slot
 * ranges. One test looks into the built-in default, another writes it to JSON and reads it back,
 * and the rest feed parseFacility small hand-written texts. A parse yields either a facility or an
 * empty result with a message in the error string, and the tests compare that message in full. The
 * file name passed to the parser is just a label for the message; loadFacility is the call that
 * goes to disk.
 */
#include <tuple>

#include <gtest/gtest.h>

#include "facility.h"

using namespace panelhost;

TEST(Facility, DefaultServesTheThreeDevicesOfThePanel) {
    Facility f = defaultFacility();
    const Device* sdi = f.findByName("CTA SDI Router");
    const Device* audio = f.findByName("CTA Audio Router");
    const Device* tally = f.findByName("CTA Tally Infodriver");
    // The pointers are dereferenced below, so a device that is not found has to stop the test
    // here.
    ASSERT_TRUE(sdi && audio && tally);
    for (int db : {0, 1, 3}) {
        EXPECT_EQ(sdi->databases.at(db).size(), 128u) << "database " << db;
        // Entries are numbered from 1, so with 128 of them 128 is the last name and 129 gives
        // null.
        ASSERT_NE(sdi->name_of(db, 128), nullptr);
        EXPECT_EQ(sdi->name_of(db, 129), nullptr);
    }
    EXPECT_EQ(audio->databases.at(1).size(), 64u);
    // Number 0 is below the first entry and gives null, not the first name.
    EXPECT_EQ(audio->name_of(1, 0), nullptr);
    EXPECT_EQ(*sdi->name_of(1, 12), "MON 12");
    EXPECT_EQ(tally->slots.at(312), "12");
    // A slot without a value has no key at all, so it is tested with count; at would throw for it.
    EXPECT_EQ(tally->slots.count(200), 0u);
}

// Compares the fields one by one, so a field added to a device or a range needs its own line here,
// or its loss in the JSON would go unnoticed.
TEST(Facility, JsonRoundTripKeepsEverything) {
    Facility f = defaultFacility();
    std::string error;
    auto back = parseFacility(facilityToJson(f), "dump.json", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->description, f.description);
    // Must hold before the loop, which indexes both device lists with the same i.
    ASSERT_EQ(back->devices().size(), f.devices().size());
    for (std::size_t i = 0; i < f.devices().size(); ++i) {
        EXPECT_EQ(back->devices()[i].name, f.devices()[i].name);
        EXPECT_EQ(back->devices()[i].number, f.devices()[i].number);
        EXPECT_EQ(back->devices()[i].databases, f.devices()[i].databases);
        EXPECT_EQ(back->devices()[i].slots, f.devices()[i].slots);
        const auto& ranges = f.devices()[i].ranges;
        ASSERT_EQ(back->devices()[i].ranges.size(), ranges.size());
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            // Ties the four fields of a range together, so one comparison covers its name, both
            // ends and its panel mark.
            const SlotRange& got = back->devices()[i].ranges[r];
            EXPECT_EQ(std::tie(got.name, got.first, got.last, got.panel),
                      std::tie(ranges[r].name, ranges[r].first, ranges[r].last, ranges[r].panel));
        }
    }
}

// The "databases" and "slots" objects use texts as keys, which the parser turns into numbers: "1"
// becomes database 1 and "7" becomes slot 7.
TEST(Facility, ReadsNullEntriesAndNumericSlots) {
    std::string error;
    auto f = parseFacility(R"({"devices": [{"name": "R", "number": 3,
        "databases": {"1": ["A", null, "C"]}, "slots": {"7": 42, "8": "x"}}]})",
                           "f.json", error);
    ASSERT_TRUE(f) << error;
    const Device* r = f->findByNumber(3);
    EXPECT_EQ(*r->name_of(1, 1), "A");
    // A null entry still uses up its number. Were it dropped, "C" would move from 3 to 2 and this
    // look-up would find it.
    EXPECT_EQ(r->name_of(1, 2), nullptr);
    // Slots hold text, so the JSON number 42 is read as "42".
    EXPECT_EQ(r->slots.at(7), "42");
}

// The name becomes the suffix of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct BadFacility {
    const char* name;
    const char* json;
    const char* message;
};

class FacilityErrors : public testing::TestWithParam<BadFacility> {};

// Compares the whole message, so any change of wording, field path or line number in the parser
// has to be repeated in the cases.
TEST_P(FacilityErrors, NameTheFileLineFieldAndProblem) {
    std::string error;
    EXPECT_FALSE(parseFacility(GetParam().json, "f.json", error));
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FacilityErrors,
    testing::Values(
        BadFacility{
            "NotJson", "{\n  \"devices\": [,]\n}",
            "f.json:2:15: not valid JSON: syntax error while parsing value - unexpected ','; "
            "expected '[', '{', or a literal"},
        BadFacility{"NoDevices", "{}", "f.json:1: devices: is missing"},
        BadFacility{"UnknownTopField", R"({"devices": [], "devcies": []})",
                    "f.json:1: devcies: unknown field (known fields: description, devices)"},
        BadFacility{"MissingNumber", R"({"devices": [{"name": "R"}]})",
                    "f.json:1: devices[0].number: is missing"},
        BadFacility{"NumberZero", R"({"devices": [{"name": "R", "number": 0}]})",
                    "f.json:1: devices[0].number: must be a whole number from 1 to 2147483647"},
        BadFacility{"NameNotText", R"({"devices": [{"name": 5, "number": 1}]})",
                    "f.json:1: devices[0].name: must be a non-empty text"},
        BadFacility{"DuplicateName",
                    R"({"devices": [{"name": "R", "number": 1}, {"name": "R", "number": 2}]})",
                    "f.json:1: devices[1].name: \"R\" names an earlier device too"},
        BadFacility{"DuplicateNumber",
                    R"({"devices": [{"name": "R", "number": 1}, {"name": "S", "number": 1}]})",
                    "f.json:1: devices[1].number: 1 is an earlier device's too"},
        BadFacility{
            "BadDatabaseKey",
            R"({"devices": [{"name": "R", "number": 1, "databases": {"x": []}}]})",
            "f.json:1: devices[0].databases.x: the key \"x\" is not a whole number from 0 to "
            "2147483647"},
        BadFacility{"BadEntry",
                    R"({"devices": [{"name": "R", "number": 1, "databases": {"1": ["a", 2]}}]})",
                    "f.json:1: devices[0].databases.1[1]: must be a text or null"},
        BadFacility{"BadSlotValue",
                    R"({"devices": [{"name": "R", "number": 1, "slots": {"5": [1]}}]})",
                    "f.json:1: devices[0].slots.5: must be a text or a whole number"},
        BadFacility{"UnknownDeviceField",
                    R"({"devices": [{"name": "R", "number": 1, "slot": {}}]})",
                    "f.json:1: devices[0].slot: unknown field (known fields: name, number, "
                    "databases, slots, ranges)"},
        BadFacility{"RangeBackwards",
                    R"({"devices": [{"name": "R", "number": 1,
                        "ranges": [{"name": "A", "first": 9, "last": 3}]}]})",
                    "f.json:2: devices[0].ranges[0].last: must not be below first (9)"},
        // The line of a number that ends its line, which the parser reads past.
        BadFacility{"NumberEndsItsLine",
                    "{\"devices\": [\n  {\"name\": \"R\",\n   \"number\": 0\n  }\n]}",
                    "f.json:3: devices[0].number: must be a whole number from 1 to 2147483647"},
        BadFacility{"DuplicateKey", R"({"devices": [{"name": "R", "number": 1, "number": 2}]})",
                    "f.json:1: devices[0].number: is given twice (a key may appear once in an "
                    "object)"},
        BadFacility{"NulInASlotText",
                    R"({"devices": [{"name": "R", "number": 1, "slots": {"4": "a\u0000b"}}]})",
                    "f.json:1: devices[0].slots.4: must not contain a NUL (\\u0000): the channel "
                    "ends every text at one"},
        BadFacility{"NumberOverflow", R"({"devices": [{"name": "R", "number": -1e999}]})",
                    "f.json:1:43: not valid JSON: number overflow parsing '-1e999'"},
        // The parser's reason quotes the input, which may hold ": " itself.
        BadFacility{"ReasonQuotesAColon", "{\"devices\": [\"a: b\n",
                    "f.json:1:19: not valid JSON: syntax error while parsing value - invalid "
                    "string: control character U+000A (LF) must be escaped to \\u000A or \\n; "
                    "last read: '\"a: b<U+000A>'"},
        BadFacility{"EchoedKeyEscaped", "{\"dev\\u001bices\": []}",
                    "f.json:1: dev\\eices: unknown field (known fields: description, devices)"},
        BadFacility{"RangeWithoutName",
                    R"({"devices": [{"name": "R", "number": 1,
                        "ranges": [{"first": 1, "last": 3}]}]})",
                    "f.json:2: devices[0].ranges[0].name: is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no file there is no line to name, so the message is the path and the reason alone.
TEST(Facility, MissingFileIsNamed) {
    std::string error;
    EXPECT_FALSE(loadFacility("/nonexistent/facility.json", error));
    EXPECT_EQ(error, "/nonexistent/facility.json: no such file");
}

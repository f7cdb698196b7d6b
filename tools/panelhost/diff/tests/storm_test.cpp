// diff's storms: a seed's hosts and events replay exactly, the hosts vary as they should and
// serve the panel in every form, parent commands cover their grammar, and the shortening finds
// the fewest events that still fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "build_pair.h"
#include "capture_format.h"
#include "facility.h"
#include "shorten.h"
#include "storm.h"
#include "storm_diff.h"
#include "storm_host.h"
#include "texts.h"

namespace {

using namespace panelhost;
using storm::DirectoryForm;
using storm::StormHost;

// Builds a fresh generator from the seed on each call, so two calls with equal arguments start
// from the same state and share nothing. The hosts come back in the order drawn.
std::vector<StormHost> hostsOf(std::uint64_t seed, int count) {
    storm::Rng rng(seed);
    storm::StormHosts hosts(rng, defaultFacility(), true);
    std::vector<StormHost> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(hosts.next());
    }
    return made;
}

TEST(StormHosts, ASeedDrawsTheSameHostsEveryTimeAndAnotherSeedOthers) {
    const auto first = hostsOf(7, 6);
    const auto again = hostsOf(7, 6);
    const auto other = hostsOf(8, 6);
    int differ = 0;
    // The one index reads all three lists, which is sound because each was made with the same
    // count of six.
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE("host " + std::to_string(i));
        EXPECT_EQ(facilityToJson(first[i].facility), facilityToJson(again[i].facility));
        EXPECT_EQ(first[i].directory, again[i].directory);
        EXPECT_EQ(first[i].replyPercent, again[i].replyPercent);
        EXPECT_EQ(first[i].answerSeed, again[i].answerSeed);
        // The comparison adds 0 or 1. Facilities are compared as JSON text, so a difference in
        // what is written out counts.
        differ += facilityToJson(first[i].facility) != facilityToJson(other[i].facility);
    }
    // Two seeds may draw the same facility by chance, so half of the six hosts differing is
    // enough.
    EXPECT_GE(differ, 3);
}

TEST(StormHosts, TheFirstFourHaveEveryDirectoryFormAndReplyShare) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::set<DirectoryForm> forms;
        std::set<int> percents;
        for (const StormHost& host : hostsOf(seed, 4)) {
            forms.insert(host.directory);
            percents.insert(host.replyPercent);
        }
        // Four hosts can fill a set of four only if no form repeats. The same holds for the four
        // reply shares below.
        EXPECT_EQ(forms.size(), 4u);
        EXPECT_EQ(percents, (std::set<int>{0, 5, 20, 50}));
    }
}

// The counters are summed over twelve hosts of one fixed seed: a kind of oddity has to turn up
// somewhere among them, not in each host.
TEST(StormHosts, DrawnFacilitiesHaveOddAndMissingNamesAndReadBackFromTheirFile) {
    int missing = 0, empty = 0, apostrophes = 0, long_ = 0, devices = 0, renumbered = 0;
    const Facility base = defaultFacility();
    for (const StormHost& host : hostsOf(11, 12)) {
        std::string error;
        const std::string json = facilityToJson(host.facility);
        const auto back = parseFacility(json, "drawn.json", error);
        ASSERT_TRUE(back) << error;
        // Written, parsed and written again, the text must be unchanged; a missing name turned
        // into an empty one would show here if the two are written differently.
        EXPECT_EQ(facilityToJson(*back), json);
        // Adds how many devices fewer than the built-in facility this host has: 10 there and 8
        // here would add 2.
        devices += static_cast<int>(base.devices().size() - host.facility.devices().size());
        for (const Device& d : host.facility.devices()) {
            // The look-up by name is dereferenced at once, so a drawn facility may renumber or
            // drop devices but must keep the names of those it has.
            renumbered += base.findByName(d.name)->number != d.number;
            for (const auto& [database, names] : d.databases) {
                for (const auto& name : names) {
                    // A name with no value is missing, while one that holds an empty string is
                    // counted apart. The checks below test for a value before they read it.
                    missing += !name;
                    empty += name && name->empty();
                    apostrophes += name && name->find('\'') != std::string::npos;
                    long_ += name && name->size() > 200;
                }
            }
        }
    }
    EXPECT_GT(missing, 0);
    EXPECT_GT(empty, 0);
    EXPECT_GT(apostrophes, 0);
    EXPECT_GT(long_, 0);
    EXPECT_GT(devices, 0);
    EXPECT_GT(renumbered, 0);
}

TEST(StormAnswers, TheSameCommandGetsTheSameReplyAndOnlyWhereTheContractAllows) {
    storm::StormAnswers answers(42, 50);
    int changed = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string tp = "TP 'text=" + std::to_string(i) + "' '2' 'Src_1'";
        const std::string sd = "SD 'Device " + std::to_string(i) + "'";
        // Asking twice of one object shows that the reply hangs on the command and not on how many
        // were answered before it.
        EXPECT_EQ(answers.answer(tp, ReplyRule::NoReply, std::nullopt),
                  answers.answer(tp, ReplyRule::NoReply, std::nullopt));
        // The host's own reply here is "12 0". The text up to the first space must stay "12",
        // whatever follows it.
        const auto device = answers.answer(sd, ReplyRule::HandBackIfNotNull, "12 0");
        ASSERT_TRUE(device);
        // Only the offset of a look-up may change: the device number is what the script uses.
        EXPECT_EQ(device->substr(0, device->find(' ')), "12");
        const std::string rn = "RN 7 1 " + std::to_string(i);
        EXPECT_EQ(answers.answer(rn, ReplyRule::HandBackAlways, "MON 1"), "MON 1");
        // The host's own reply is none, so a reply that has a value was put in by the storm.
        changed += answers.answer(tp, ReplyRule::NoReply, std::nullopt).has_value();
    }
    // With 200 commands and a share of 50, about 100 changes are expected; the wide bounds allow
    // for the seed's luck.
    EXPECT_GT(changed, 50);
    EXPECT_LT(changed, 150);
}

// A seed answers the panel commands alike wherever the layouts lie: the directory in a command's
// text does not count.
TEST(StormAnswers, ThePanelDirectoryDoesNotChooseTheReply) {
    // Both objects get the same seed and share, so the directory set on each is the one thing that
    // differs between them.
    storm::StormAnswers here(3, 50), there(3, 50);
    here.setPanelDirectory("/home/a/layouts");
    there.setPanelDirectory("/srv/checkouts/b/panels/layouts");
    int nulls = 0;
    for (int i = 1; i <= 100; ++i) {
        // The closing quote belongs to this piece and the opening one to the directory before it:
        // for 1 the first command reads PI '1' '/home/a/layouts/Panel_1.zarn_ui'.
        const std::string file = "/Panel_" + std::to_string(i) + ".zarn_ui'";
        const auto a = here.answer("PI '" + std::to_string(i) + "' '/home/a/layouts" + file,
                                   ReplyRule::NeverHandedBack, "ok");
        const auto b =
            there.answer("PI '" + std::to_string(i) + "' '/srv/checkouts/b/panels/layouts" + file,
                         ReplyRule::NeverHandedBack, "ok");
        EXPECT_EQ(a, b) << "panel " << i;
        nulls += !a.has_value();
    }
    // Both outcomes have to occur often, or the equality above would hold trivially with replies
    // that are all "ok" or all none.
    EXPECT_GT(nulls, 20);
    EXPECT_LT(nulls, 80);
}

// The panel's layouts are found and named in every form the host gives the directory in.
class DirectoryForms : public testing::TestWithParam<DirectoryForm> {};

TEST_P(DirectoryForms, ThePanelNamesItsLayoutsInTheFormAndTheHostFindsThem) {
    std::string error;
    const auto library = ScriptLibrary::open(VANTREL_LIBRARY, error);
    ASSERT_TRUE(library) << error;
    StormHost host;
    host.facility = defaultFacility();
    host.directory = GetParam();
    StormedBuild build(*library, host, LAYOUT_DIR);
    // Read before the panel is created, so this is the text the host starts out with; the commands
    // recorded later are measured against it.
    const std::string given = build.host().panelDirectoryText();
    build.create();
    ASSERT_TRUE(build.alive());
    const std::string plain = panelDirectoryText(LAYOUT_DIR);
    EXPECT_EQ(given, storm::directoryInForm(GetParam(), plain));
    int prepared = 0;
    for (const CallRecord& record : build.build().records()) {
        const auto* c = record.as<capture::Command>();
        // The record holds other kinds of call too, for which the cast gives null. The quotes
        // around the 1 keep panel 10 from matching.
        if (c != nullptr && c->text.bytes.rfind("PI '1' ", 0) == 0) {
            // The panel joins with a slash unless the directory is empty: "/x" gives
            // "/x/Menu_Bar.zarn_ui", "/x/" gives a doubled slash, and an empty text gives the bare
            // file name.
            const std::string expected =
                "PI '1' '" + (given.empty() ? "" : given + "/") + "Menu_Bar.zarn_ui'";
            EXPECT_EQ(c->text.bytes, expected);
            ++prepared;
        }
    }
    // Without this count the loop would pass even if the panel had sent no such command.
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(build.host().panels().size(), 6u);
    for (const Problem& problem : build.host().problems()) {
        EXPECT_NE(problem.rule, Rule::Layout) << problem.message;
    }
}

std::string formName(const testing::TestParamInfo<DirectoryForm>& info) {
    static const char* const names[] = {"plain", "trailing", "doubled", "empty"};
    // The form's numeric value is the index, so the names must stand in the order of the
    // enumerators, and a new form needs a name here or the read runs past the array.
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Forms, DirectoryForms,
                         testing::Values(DirectoryForm::Plain, DirectoryForm::Trailing,
                                         DirectoryForm::Doubled, DirectoryForm::Empty),
                         formName);

TEST(ParentGrammar, CommandsCoverTheHeadsSubFieldsValuesAndQueries) {
    storm::Rng rng(5);
    std::set<std::string> heads;
    int manySubs = 0, noValue = 0, equalsInValue = 0, nearMisses = 0, queries = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = storm::parentCommand(rng);
        const std::size_t eq = text.find('=');
        // Without an equals sign the position is npos and the whole text is kept; the head is cut
        // the same way at the first dot. "myParam.a.b=1=2" gives "myParam.a.b", then "myParam",
        // and counts as having an equals sign in its value.
        const std::string before = text.substr(0, eq);
        const std::string head = before.substr(0, before.find('.'));
        heads.insert(head);
        manySubs += std::count(before.begin(), before.end(), '.') > 32;
        noValue += eq == std::string::npos;
        equalsInValue += eq != std::string::npos && text.find('=', eq + 1) != std::string::npos;
        // Counts heads that begin with "return" but go on, as "returned" would.
        nearMisses += head != "return" && head.rfind("return", 0) == 0;
        queries += text == "return=all" || text == "return=myParam";
    }
    for (const char* head : {"return", "instance", "myParam", "_events", "_commands"}) {
        EXPECT_EQ(heads.count(head), 1u) << head;
    }
    EXPECT_GT(manySubs, 10);
    EXPECT_GT(noValue, 100);
    EXPECT_GT(equalsInValue, 100);
    EXPECT_GT(nearMisses, 10);
    EXPECT_GT(queries, 30);
}

// A storm on a pair of builds, recorded, and its record made again to a new pair: every call
// comes again as it came.
TEST(StormRecord, MadeAgainGivesEveryCallAsItCame) {
    std::string error;
    const auto library = ScriptLibrary::open(VANTREL_LIBRARY, error);
    ASSERT_TRUE(library) << error;
    for (const StormHost& host : hostsOf(3, 4)) {
        SCOPED_TRACE(storm::describe(host.directory));
        // With events given they are replayed; without, a random storm of 400 is run and written
        // to the record. Each run makes its own two builds, so no state carries over from the
        // first to the second.
        auto run = [&](const std::vector<storm::StormEvent>* events,
                       std::vector<storm::StormEvent>* record) {
            StormedBuild a(*library, host, LAYOUT_DIR);
            StormedBuild b(*library, host, LAYOUT_DIR);
            BuildPair pair(a, b, 99, 0, [](BuildPair::Phase, int) { return std::string(); });
            std::vector<std::string> calls;
            // Set before the start, so that calls made during start-up can be collected too. The
            // calls of one build are enough, as the pair is checked for differences below.
            pair.watch([&](const std::vector<CallRecord>& made, const std::vector<CallRecord>&) {
                for (const CallRecord& r : made) {
                    calls.push_back(capture::describe(r));
                }
            });
            pair.start();
            if (events != nullptr) {
                storm::replayStorm(pair, *events);
            } else {
                storm::runStorm(pair, 400, storm::userMix, record);
            }
            pair.finish();
            EXPECT_FALSE(pair.outcome().difference);
            return calls;
        };
        std::vector<storm::StormEvent> record;
        const auto first = run(nullptr, &record);
        EXPECT_EQ(record.size(), 400u);
        const auto again = run(&record, nullptr);
        // Guards the comparison that follows: two short or empty lists would agree without proving
        // much.
        EXPECT_GT(first.size(), 3000u);
        EXPECT_EQ(first, again);
    }
}

struct ShortestCase {
    const char* name;
    std::size_t count;
    // Must be in ascending order and below the count, because the result is compared with it as it
    // stands.
    std::vector<std::size_t> needed; // fails when all of these are kept
};

class Shortest : public testing::TestWithParam<ShortestCase> {};

TEST_P(Shortest, KeepsExactlyTheItemsTheFailureNeeds) {
    const ShortestCase& c = GetParam();
    // Stands in for a real failure. The binary search relies on the part being sorted; with
    // nothing needed the test holds for an empty part, so the answer for "none" is empty.
    auto fails = [&](const std::vector<std::size_t>& part) {
        return std::all_of(c.needed.begin(), c.needed.end(), [&](std::size_t n) {
            return std::binary_search(part.begin(), part.end(), n);
        });
    };
    int tries = 0;
    EXPECT_EQ(shortestFailing(c.count, fails, 10000, &tries), c.needed);
    // Far below the budget of 10000 and below the 1000 items of the largest case, so a search that
    // tries dropping items one at a time would not pass.
    EXPECT_LE(tries, 400);
}

const ShortestCase shortestCases[] = {
    {"none", 50, {}},
    {"the_last", 300, {299}},
    {"the_first", 300, {0}},
    {"three_apart", 1000, {3, 517, 998}},
    {"a_run", 200, {100, 101, 102, 103}},
    {"one_of_one", 1, {0}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Shortest, testing::ValuesIn(shortestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shortest, StopsAtItsBudgetWithWhatFailsStill) {
    // Needs two items far apart, 7 and 900, so that twelve tries are too few to finish.
    auto fails = [](const std::vector<std::size_t>& part) {
        return std::binary_search(part.begin(), part.end(), std::size_t{7}) &&
               std::binary_search(part.begin(), part.end(), std::size_t{900});
    };
    int tries = 0;
    const auto kept = shortestFailing(1000, fails, 12, &tries);
    EXPECT_EQ(tries, 12);
    // Stopped early, the result may hold more than the two items, but it must still fail and be
    // shorter than the full list.
    EXPECT_TRUE(fails(kept));
    EXPECT_LT(kept.size(), 1000u);
}

} // namespace

// The traffic log keeps the newest records up to its capacity, oldest first, reusing the
// storage of the ones it lets go; with no capacity it keeps nothing but still numbers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "traffic_log.h"

using namespace panelhost;

namespace {

// The number goes into the text as well as into seq, so a test can check an entry's payload
// against its number: command(7) carries "TP 'text=7' '1' 'A long enough control id'".
CallRecord command(std::uint64_t seq) {
    CallRecord record;
    record.seq = seq;
    record.direction = Direction::ScriptToHost;
    capture::Command c;
    c.text.set(("TP 'text=" + std::to_string(seq) + "' '1' 'A long enough control id'").c_str());
    record.payload = c;
    return record;
}

std::vector<std::uint64_t> seqs(const TrafficEntries& entries) {
    std::vector<std::uint64_t> out;
    for (const CallRecord& r : entries) {
        out.push_back(r.seq);
    }
    return out;
}

} // namespace

TEST(TrafficLog, KeepsTheNewestInOrderUpToItsCapacity) {
    struct Case {
        std::size_t capacity;
        std::vector<std::uint64_t> kept; // after records 1 to 7
    };
    // Seven records meet no room, room for one, for some, for exactly all and for more than all.
    // At capacity 3, records 1 to 4 have gone and 5, 6, 7 remain.
    const Case cases[] = {
        {0, {}}, {1, {7}}, {3, {5, 6, 7}}, {7, {1, 2, 3, 4, 5, 6, 7}}, {20, {1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        TrafficLog log(c.capacity);
        for (std::uint64_t seq = 1; seq <= 7; ++seq) {
            log.append(command(seq));
        }
        const TrafficEntries entries = log.entries();
        EXPECT_EQ(seqs(entries), c.kept);
        EXPECT_EQ(log.lastSeq(), 7u);
        // A wrong size ends the test here, because the loop below uses positions in entries to
        // index c.kept.
        ASSERT_EQ(entries.size(), c.kept.size());
        // front() and back() need an entry, so the case of capacity 0 stops after the checks
        // above.
        if (c.kept.empty()) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        EXPECT_EQ(entries.front().seq, c.kept.front());
        EXPECT_EQ(entries.back().seq, 7u);
        std::vector<std::uint64_t> backwards;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            backwards.push_back(it->seq);
        }
        EXPECT_EQ(backwards, std::vector<std::uint64_t>(c.kept.rbegin(), c.kept.rend()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].seq, c.kept[i]);
            // Searching backwards from position 0 can match only at the very start, so 0 means the
            // text begins with this prefix. An entry with the right seq but the text of an older
            // record would fail here.
            EXPECT_EQ(
                trafficText(entries[i]).rfind("TP 'text=" + std::to_string(c.kept[i]) + "'", 0),
                0u);
        }
    }
}

// The two pools of connections: the proven keep their places; a newcomer without the token takes
// the place of an unproven one not being answered: of its own address when that address is at
// its limit, else the one that has waited longest for what its address holds, whatever the
// addresses are and however they sort.
#include "connection_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace panelhost::web {
namespace {

struct Crowd {
    explicit Crowd(PoolLimits unproven) : limits({8, 8}, unproven) {}
    ConnectionLimits::Slot take(const std::string& address, const std::string& name) {
        auto slot = limits.takeUnproven(address, [this, name] { evicted.push_back(name); });
        EXPECT_TRUE(slot) << name << " was turned away";
        return slot ? std::move(*slot) : ConnectionLimits::Slot{};
    }
    ConnectionLimits limits;
    std::vector<std::string> evicted;
};

using Names = std::vector<std::string>;

TEST(ConnectionLimits, AnAddressAtItsLimitGivesUpItsOwnOldest) {
    Crowd crowd({2, 8});
    auto a1 = crowd.take("10.0.0.9", "a1");
    auto a2 = crowd.take("10.0.0.9", "a2");
    auto u = crowd.take("127.0.0.1", "u");
    auto a3 = crowd.take("10.0.0.9", "a3");
    EXPECT_EQ(crowd.evicted, Names{"a1"});
    EXPECT_FALSE(a1.prove()) << "a connection that lost its place cannot come back";
    EXPECT_EQ(crowd.limits.unproven(), 3u);
}

TEST(ConnectionLimits, AWideCrowdGivesUpItsOldestWhateverTheAddressesAre) {
    // Every address holds one: age alone decides, and 127.0.0.1, which sorts first, is the
    // newest here.
    Crowd crowd({4, 3});
    auto x1 = crowd.take("192.168.0.1", "x1");
    auto x2 = crowd.take("192.168.0.2", "x2");
    auto u = crowd.take("127.0.0.1", "u");
    auto y = crowd.take("192.168.0.3", "y");
    auto z = crowd.take("192.168.0.4", "z");
    EXPECT_EQ(crowd.evicted, (Names{"x1", "x2"}));
}

TEST(ConnectionLimits, ABrowsersConnectionsAtOnceCountAsOne) {
    // A page opens six connections to load its files: younger than the crowd's, they stay.
    Crowd crowd({16, 8});
    auto x1 = crowd.take("192.168.0.1", "x1");
    auto x2 = crowd.take("192.168.0.2", "x2");
    std::vector<ConnectionLimits::Slot> page;
    for (int i = 0; i < 6; ++i) {
        page.push_back(crowd.take("127.0.0.1", "page"));
    }
    auto y = crowd.take("192.168.0.3", "y");
    auto z = crowd.take("192.168.0.4", "z");
    EXPECT_EQ(crowd.evicted, (Names{"x1", "x2"}));
}

TEST(ConnectionLimits, ANarrowCrowdGivesUpItsOwnBeforeTheUsersOne) {
    // The server's pool: 16 an address, 256 in all. The user's connection is the oldest, but
    // its address holds one, each of the crowd's sixteen addresses as many as it may.
    Crowd crowd({16, 256});
    auto u = crowd.take("127.0.0.1", "u");
    std::vector<ConnectionLimits::Slot> held;
    for (int i = 0; i < 1000; ++i) { // each comes back as soon as it is cut
        held.push_back(crowd.take("10.0.0." + std::to_string(i % 16), "crowd"));
    }
    EXPECT_EQ(std::count(crowd.evicted.begin(), crowd.evicted.end(), "u"), 0);
    EXPECT_EQ(crowd.evicted.size(), 1000u - 255u);
}

TEST(ConnectionLimits, TheProvenAndThoseBeingAnsweredKeepTheirPlaces) {
    Crowd crowd({4, 3});
    auto user = crowd.take("127.0.0.1", "user");
    auto page = crowd.take("127.0.0.1", "page");
    page.answering(true); // the page's file is on its way
    auto x = crowd.take("10.0.0.1", "x");
    EXPECT_TRUE(user.prove());
    EXPECT_EQ(crowd.limits.proven(), 1u);
    EXPECT_EQ(crowd.limits.unproven(), 2u);
    std::vector<ConnectionLimits::Slot> flood;
    for (int i = 0; i < 20; ++i) {
        flood.push_back(crowd.take("10.0.1." + std::to_string(i), "flood"));
    }
    EXPECT_TRUE(user.proven()) << "a proven connection is never evicted for an unproven one";
    EXPECT_EQ(std::count(crowd.evicted.begin(), crowd.evicted.end(), "page"), 0)
        << "nor one whose answer is being written";
    EXPECT_EQ(crowd.evicted.front(), "x");
    page.answering(false); // written, open for the next request: as if it came now
    flood.push_back(crowd.take("10.0.2.1", "flood"));
    EXPECT_EQ(crowd.evicted.back(), "flood");
    flood.push_back(crowd.take("10.0.2.2", "flood"));
    EXPECT_EQ(crowd.evicted.back(), "page") << "and then the oldest again";

    // Every place being answered: a newcomer is turned away, nobody evicted.
    for (auto& f : flood) {
        f.answering(true);
    }
    const auto before = crowd.evicted.size();
    EXPECT_FALSE(crowd.limits.takeUnproven("10.0.3.1", [] {}));
    EXPECT_EQ(crowd.evicted.size(), before);
}

TEST(ConnectionLimits, SlotsComeBackWhenConnectionsEnd) {
    ConnectionLimits limits({1, 2}, {1, 1});
    {
        auto p = limits.takeProven("a");
        ASSERT_TRUE(p);
        EXPECT_FALSE(limits.takeProven("a")) << "one per address";
        auto q = limits.takeUnproven("b", [] {});
        ASSERT_TRUE(q);
        EXPECT_TRUE(q->prove());
        EXPECT_FALSE(limits.takeProven("c")) << "the proven pool is full";
        auto r = limits.takeUnproven("a", [] {});
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->prove()) << "its address holds as many proven as it may";
        EXPECT_EQ(limits.unproven(), 1u);
    }
    EXPECT_EQ(limits.proven(), 0u);
    EXPECT_EQ(limits.unproven(), 0u);
}

} // namespace
} // namespace panelhost::web

// The two pools of connections: the proven keep their places; a newcomer without the token takes
// the place of the oldest of the address that holds most of them.
#include "connection_limits.h"

#include <gtest/gtest.h>

#include <vector>

namespace panelhost::web {
namespace {

TEST(ConnectionLimits, NewcomersTakeThePlacesOfTheOldestUnproven) {
    ConnectionLimits limits({2, 3}, {2, 3});
    std::vector<std::string> evicted;
    auto take = [&](const std::string& address, const std::string& name) {
        return limits.takeUnproven(address, [&evicted, name] { evicted.push_back(name); });
    };
    auto a1 = take("a", "a1");
    auto a2 = take("a", "a2");
    auto a3 = take("a", "a3"); // the address is full: its oldest goes
    EXPECT_EQ(evicted, (std::vector<std::string>{"a1"}));
    auto b1 = take("b", "b1");
    auto c1 = take("c", "c1"); // the pool is full: the address that holds most gives its oldest
    EXPECT_EQ(evicted, (std::vector<std::string>{"a1", "a2"}));
    auto c2 = take("c", "c2"); // a, b and c hold one each: the oldest of all, a3, goes
    EXPECT_EQ(evicted, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(limits.unproven(), 3u);
    EXPECT_FALSE(a1.prove()) << "a connection that lost its place cannot come back";

    // Proven: out of the small pool, into the reserved one, never evicted.
    EXPECT_TRUE(b1.prove());
    EXPECT_EQ(limits.proven(), 1u);
    EXPECT_EQ(limits.unproven(), 2u);
    EXPECT_FALSE(c1.proven());
    for (int i = 0; i < 5; ++i) {
        auto x = take("b", "x");
    }
    EXPECT_TRUE(b1.proven());
    EXPECT_EQ(limits.proven(), 1u);
}

TEST(ConnectionLimits, SlotsComeBackWhenConnectionsEnd) {
    ConnectionLimits limits({1, 2}, {1, 1});
    {
        auto p = limits.takeProven("a");
        ASSERT_TRUE(p);
        EXPECT_FALSE(limits.takeProven("a")) << "one per address";
        auto q = limits.takeUnproven("b", [] {});
        EXPECT_TRUE(q.prove());
        EXPECT_FALSE(limits.takeProven("c")) << "the proven pool is full";
        auto r = limits.takeUnproven("a", [] {});
        EXPECT_FALSE(r.prove()) << "its address holds as many proven as it may";
        EXPECT_EQ(limits.unproven(), 1u);
    }
    EXPECT_EQ(limits.proven(), 0u);
    EXPECT_EQ(limits.unproven(), 0u);
}

} // namespace
} // namespace panelhost::web

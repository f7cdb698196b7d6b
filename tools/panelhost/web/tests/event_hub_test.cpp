// The hub between the panel thread and the pages' streams: order, catching up, falling behind.
#include "event_hub.h"

#include <thread>

#include <gtest/gtest.h>

namespace panelhost::web {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, ReaderGetsEverythingAfterItsPositionInOrder) {
    EventHub hub;
    hub.publish("a");
    std::uint64_t position = hub.lastSeq(); // a snapshot taken here already holds "a"
    hub.publish("b");
    hub.publish("c");
    std::vector<std::string> out;
    ASSERT_EQ(hub.next(position, out, 0ms), EventHub::Wait::Events);
    EXPECT_EQ(out, (std::vector<std::string>{"b", "c"}));
    // Three publishes are numbered 1 to 3, and next() has moved the caller's position past the two
    // messages it handed over.
    EXPECT_EQ(position, 3u);
    out.clear();
    EXPECT_EQ(hub.next(position, out, 1ms), EventHub::Wait::Timeout);
    EXPECT_TRUE(out.empty());
}

TEST(EventHub, ReaderBehindTheKeptMessagesIsToldSo) {
    // With two messages kept, "a" (number 1) is gone after the third publish. A reader at 0 still
    // needs it, so it gets Lagged and no messages rather than a list with a gap.
    EventHub hub(2);
    std::uint64_t position = 0;
    for (const char* m : {"a", "b", "c"}) {
        hub.publish(m);
    }
    std::vector<std::string> out;
    EXPECT_EQ(hub.next(position, out, 0ms), EventHub::Wait::Lagged);
    EXPECT_TRUE(out.empty());
    position = 1; // just inside: "b" and "c" are still kept
    ASSERT_EQ(hub.next(position, out, 0ms), EventHub::Wait::Events);
    EXPECT_EQ(out, (std::vector<std::string>{"b", "c"}));
}

TEST(EventHub, WaitingReaderWakesForAMessageAndForClosing) {
    EventHub hub;
    std::uint64_t position = 0;
    std::vector<std::string> out;
    // The publish may come before or during the wait and both must end in Events, so no sleep is
    // needed; 60s only bounds a missed wake-up.
    std::thread publisher([&] { hub.publish("x"); });
    EXPECT_EQ(hub.next(position, out, 60s), EventHub::Wait::Events);
    publisher.join();
    EXPECT_EQ(out, std::vector<std::string>{"x"});

    std::thread closer([&] { hub.close(); });
    EXPECT_EQ(hub.next(position, out, 60s), EventHub::Wait::Closed);
    closer.join();
    hub.publish("after");
    // Closed wins over both the late message and the zero wait.
    EXPECT_EQ(hub.next(position, out, 0ms), EventHub::Wait::Closed);
}

} // namespace
} // namespace panelhost::web

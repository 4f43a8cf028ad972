#include "net/host_connection_slots.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zolva {
namespace {

constexpr const char* host = "http://127.0.0.1:80";

// Admits requests and records, for each one that waited, the driver it was started on.
struct LineFixture {
  LineFixture(std::size_t drivers, std::size_t per_host) : slots(drivers, per_host) {}

  // The driver the request runs on at once, or nothing when it waits (then `started[name]` is
  // filled when it starts).
  std::optional<std::size_t> admit(const std::string& name, std::size_t home, const std::string& to = host) {
    const auto admission = slots.admit(to, home, [this, name](std::size_t driver) {
      started.emplace_back(name, driver);
    });
    tickets.push_back(admission.ticket);
    return admission.driver;
  }

  HostConnectionSlots slots;
  std::vector<std::pair<std::string, std::size_t>> started;
  std::vector<std::uint64_t> tickets;
};

using Started = std::vector<std::pair<std::string, std::size_t>>;

TEST(HostConnectionSlots, TheCapCountsEveryDriverAndEachHostApart) {
  LineFixture f(2, 3);
  EXPECT_EQ(f.admit("a", 0), 0u);
  EXPECT_EQ(f.admit("b", 1), 1u);
  EXPECT_EQ(f.admit("c", 0), 0u);
  EXPECT_EQ(f.admit("d", 1), std::nullopt);  // three run: the fourth waits, whatever its driver
  EXPECT_EQ(f.admit("e", 0), std::nullopt);
  EXPECT_EQ(f.admit("other host", 1, "https://example.org:443"), 1u);

  // A slot that comes free starts the longest waiting request on the driver that freed it.
  f.slots.release(host, 0);
  EXPECT_EQ(f.started, (Started{{"d", 0}}));
  f.slots.release(host, 1);
  EXPECT_EQ(f.started, (Started{{"d", 0}, {"e", 1}}));
  f.slots.release(host, 0);
  f.slots.release(host, 0);
  f.slots.release(host, 1);
  EXPECT_EQ(f.started.size(), 2u);
}

// A driver never runs more requests to a host than it has slots for it, so the connections it
// keeps to the host after a burst are bounded too; a request whose own driver has no free slot
// runs on one that has.
TEST(HostConnectionSlots, SlotsStayWithTheirDriver) {
  LineFixture f(3, 3);
  for (const std::size_t home : {0u, 0u, 1u}) EXPECT_EQ(f.admit("burst", home), home);
  f.slots.release(host, 0);
  f.slots.release(host, 0);
  f.slots.release(host, 1);
  // Driver 2 has none and none are left to take: its requests go where slots are idle.
  EXPECT_EQ(f.admit("x", 2), 0u);
  EXPECT_EQ(f.admit("y", 2), 0u);
  EXPECT_EQ(f.admit("z", 2), 1u);
  EXPECT_EQ(f.admit("w", 2), std::nullopt);
  // Its own driver first, when it has an idle slot.
  f.slots.release(host, 1);  // hands the slot to w on driver 1
  EXPECT_EQ(f.started, (Started{{"w", 1}}));
  f.slots.release(host, 1);
  EXPECT_EQ(f.admit("v", 1), 1u);
}

TEST(HostConnectionSlots, WaitersLeaveTheLineOnceAndInOrder) {
  LineFixture f(1, 1);
  ASSERT_EQ(f.admit("running", 0), 0u);
  ASSERT_EQ(f.admit("a", 0), std::nullopt);
  ASSERT_EQ(f.admit("b", 0), std::nullopt);
  ASSERT_EQ(f.admit("c", 0), std::nullopt);
  EXPECT_TRUE(f.slots.withdraw(host, f.tickets[2]));   // b gives up
  EXPECT_FALSE(f.slots.withdraw(host, f.tickets[2]));  // only once
  f.slots.release(host, 0);
  EXPECT_FALSE(f.slots.withdraw(host, f.tickets[1]));  // a has started
  f.slots.release(host, 0);
  EXPECT_EQ(f.started, (Started{{"a", 0}, {"c", 0}}));
  // c runs: d waits for it, and e finds the slot free again.
  ASSERT_EQ(f.admit("d", 0), std::nullopt);
  f.slots.release(host, 0);
  f.slots.release(host, 0);
  EXPECT_EQ(f.admit("e", 0), 0u);
  EXPECT_EQ(f.started.back(), (std::pair<std::string, std::size_t>{"d", 0}));
}

TEST(HostConnectionSlots, DrainEndsEveryWait) {
  LineFixture f(2, 1);
  ASSERT_EQ(f.admit("running", 1), 1u);
  ASSERT_EQ(f.admit("a", 0), std::nullopt);
  ASSERT_EQ(f.admit("b", 5), std::nullopt);  // a driver beyond the list counts as the first
  f.slots.drain();
  EXPECT_EQ(f.started,
            (Started{{"a", HostConnectionSlots::shut_down}, {"b", HostConnectionSlots::shut_down}}));
  f.slots.release(host, 1);
  EXPECT_EQ(f.started.size(), 2u);
}

}  // namespace
}  // namespace zolva

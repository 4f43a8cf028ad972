#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/open_files_limit.hpp"
#include "mcp/connection_slots.hpp"

namespace zolva {
namespace {

// Admits connections that record, in `displaced`, the name of each one that gives way.
struct SlotsFixture {
  explicit SlotsFixture(std::size_t capacity) : slots(ConnectionSlots::create(capacity)) {}
  std::unique_ptr<ConnectionSlot> admit(std::string name) {
    return slots->admit([this, name] { displaced.push_back(name); });
  }
  std::shared_ptr<ConnectionSlots> slots;
  std::vector<std::string> displaced;
};

TEST(ConnectionSlots, BelowTheCapNobodyGivesWay) {
  SlotsFixture f(2);
  auto a = f.admit("a");
  auto b = f.admit("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(f.slots->size(), 2u);
  EXPECT_TRUE(f.displaced.empty());
  EXPECT_TRUE(a->begin_request());
}

TEST(ConnectionSlots, AtTheCapTheLongestWaitingGivesWay) {
  SlotsFixture f(3);
  auto a = f.admit("a");
  auto b = f.admit("b");
  auto c = f.admit("c");
  // a has a request in progress, so b has waited longest; then a waits again, after c.
  ASSERT_TRUE(a->begin_request());
  auto d = f.admit("d");
  ASSERT_TRUE(d);
  EXPECT_EQ(f.displaced, (std::vector<std::string>{"b"}));
  EXPECT_FALSE(b->begin_request());  // its head arrived too late: it must close
  a->wait_for_request();
  auto e = f.admit("e");
  ASSERT_TRUE(e);
  EXPECT_EQ(f.displaced, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(f.slots->size(), 3u);
  b.reset();  // a displaced connection's place is not given back twice
  c.reset();
  EXPECT_EQ(f.slots->size(), 3u);
}

TEST(ConnectionSlots, RefusedWhenEveryConnectionIsBusy) {
  SlotsFixture f(2);
  auto a = f.admit("a");
  auto b = f.admit("b");
  ASSERT_TRUE(a->begin_request());
  ASSERT_TRUE(b->begin_request());
  EXPECT_EQ(f.admit("c"), nullptr);
  EXPECT_EQ(f.slots->size(), 2u);
  a.reset();  // a place freed is a place for the next one
  EXPECT_EQ(f.slots->size(), 1u);
  EXPECT_NE(f.admit("d"), nullptr);
  EXPECT_TRUE(f.displaced.empty());
}

struct CapCase {
  std::size_t limit;
  std::size_t in_use;
  std::size_t ceiling;
  std::size_t cap;
};

TEST(ConnectionCap, HalfOfWhatIsLeftAfterTheReserve) {
  for (const CapCase& c : {CapCase{1024, 40, 10000, 476}, CapCase{1048576, 40, 10000, 10000},
                           CapCase{100, 40, 10000, 14}, CapCase{64, 40, 10000, 1}, CapCase{10, 40, 10000, 1}}) {
    EXPECT_EQ(connection_cap(c.limit, c.in_use, c.ceiling), c.cap) << c.limit << " " << c.in_use;
  }
}

}  // namespace
}  // namespace zolva

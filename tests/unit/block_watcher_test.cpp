#include "chain/block_watcher.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zolva {
namespace {

constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

TEST(BlocksToFetch, TheNewestFewAfterTheLastSeenWithoutWrapping) {
  struct Case {
    std::optional<std::uint64_t> last_seen;
    std::uint64_t newest;
    std::uint64_t max_count;
    std::uint64_t first;
    std::uint64_t count;
  };
  const Case cases[] = {
      {std::nullopt, 0, 2, 0, 1},        // the first round looks at the newest block only
      {std::nullopt, top, 2, top, 1},
      {10, 10, 2, 0, 0},                 // nothing new
      {top, top, 2, 0, 0},
      {10, 11, 2, 11, 1},
      {10, 110, 2, 109, 2},              // an idle gap: the newest two, not the backlog
      {0, top, 2, top - 1, 2},
      {top - 1, top, 2, top, 1},
      {0, top, top, 1, top},             // a count as large as the numbers themselves
      {top, 5, 2, 5, 1},                 // the head went back: look at it again
      {11, 10, 2, 10, 1},
      {10, 110, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const BlockSpan span = blocks_to_fetch(c.last_seen, c.newest, c.max_count);
    const std::string name = (c.last_seen ? std::to_string(*c.last_seen) : "none") + " -> " + std::to_string(c.newest);
    EXPECT_EQ(span.count, c.count) << name;
    if (c.count > 0) {
      EXPECT_EQ(span.first, c.first) << name;
    }
  }
}

}  // namespace
}  // namespace zolva

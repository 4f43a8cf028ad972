/*
 * Checks the conversion of wall-clock time points to whole milliseconds and seconds since the Unix
 * epoch, first on fixed time points and then against the running clock.
 */
#include "common/clock.hpp"

#include <gtest/gtest.h>

namespace zolva {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(UnixTime, WholeUnitsSinceEpochAndZeroBefore) {
  struct Case {
    std::chrono::system_clock::duration since_epoch;
    std::uint64_t millis;
    std::uint64_t secs;
  };
  const Case cases[] = {
      {milliseconds(0), 0, 0},
      {milliseconds(999), 999, 0},
      {milliseconds(1000), 1000, 1},
      {milliseconds(1'700'000'123'456), 1'700'000'123'456, 1'700'000'123},
      {std::chrono::microseconds(1'999'999), 1999, 1},  // fractions are dropped
      {milliseconds(-1), 0, 0},
      {std::chrono::microseconds(-1), 0, 0},
      {std::chrono::hours(-24 * 365), 0, 0},
  };
  for (const auto& c : cases) {
    const system_clock::time_point when(c.since_epoch);
    EXPECT_EQ(unix_millis_at(when), c.millis) << c.since_epoch.count();
    EXPECT_EQ(unix_secs_at(when), c.secs) << c.since_epoch.count();
  }
}

TEST(UnixTime, NowReadsTheWallClock) {
  // Two readings of the same clock bracket the ones under test, so no tolerance is needed. The
  // test does rely on the clock not being set back in between.
  const std::uint64_t before = unix_millis_at(system_clock::now());
  const std::uint64_t millis = unix_now_millis();
  const std::uint64_t secs = unix_now_secs();
  const std::uint64_t after = unix_millis_at(system_clock::now());
  EXPECT_LE(before, millis);
  EXPECT_LE(millis, after);
  // Integer division drops the fraction as the conversion does, so a reading within the same
  // second as before still passes.
  EXPECT_GE(secs, before / 1000);
  EXPECT_LE(secs, after / 1000);
  EXPECT_GT(secs, 1'600'000'000u);  // not a duration since boot
}

}  // namespace
}  // namespace zolva

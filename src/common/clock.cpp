/*
 * Reads the system clock as Unix time; the seconds derive from the milliseconds, so both share one
 * clamp at zero.
 */
#include "common/clock.hpp"

namespace zolva {

std::uint64_t unix_millis_at(std::chrono::system_clock::time_point when) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // Without the clamp a negative count would wrap to a huge unsigned number.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::uint64_t unix_now_millis() { return unix_millis_at(std::chrono::system_clock::now()); }

std::uint64_t unix_secs_at(std::chrono::system_clock::time_point when) {
  return unix_millis_at(when) / 1000;
}

std::uint64_t unix_now_secs() { return unix_secs_at(std::chrono::system_clock::now()); }

}  // namespace zolva

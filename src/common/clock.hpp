// Wall-clock readings in Unix time.
#pragma once

#include <chrono>
#include <cstdint>

namespace zolva {

// Whole milliseconds since 1970; 0 for a time before 1970.
[[nodiscard]] std::uint64_t unix_millis_at(std::chrono::system_clock::time_point when);
[[nodiscard]] std::uint64_t unix_now_millis();
// Whole seconds since 1970 (milliseconds / 1000); 0 for a time before 1970.
[[nodiscard]] std::uint64_t unix_secs_at(std::chrono::system_clock::time_point when);
[[nodiscard]] std::uint64_t unix_now_secs();

}  // namespace zolva

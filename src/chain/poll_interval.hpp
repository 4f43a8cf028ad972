// How often the provider polls the node while a receipt is awaited.
#pragma once

#include <chrono>

#include "net/url.hpp"

namespace zolva {

inline constexpr std::chrono::milliseconds loopback_poll_interval{250};
inline constexpr std::chrono::milliseconds remote_poll_interval{7000};

// 250 ms for a URL without a host or with the host "localhost", "127.0.0.1" or "::1"; else 7 s.
[[nodiscard]] std::chrono::milliseconds poll_interval_for(const Url& url);

}  // namespace zolva

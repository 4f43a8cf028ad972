#include "chain/poll_interval.hpp"

namespace zolva {

std::chrono::milliseconds poll_interval_for(const Url& url) {
  if (!url.host || *url.host == "localhost" || *url.host == "127.0.0.1" || *url.host == "[::1]") {
    return loopback_poll_interval;
  }
  return remote_poll_interval;
}

}  // namespace zolva

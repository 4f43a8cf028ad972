// The Host check on any header value, against the default list and against an empty list: it
// must never crash, and only the refusals it documents may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/host_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view host(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> allowed{"mcp.example.org", "localhost", "127.0.0.1", "[::1]:8080"};
  static const std::vector<std::string> any;
  for (const auto* list : {&allowed, &any}) {
    const auto refusal = zolva::check_host(host, *list);
    if (refusal && refusal->status != 400 && refusal->status != 403) std::abort();
  }
  if (const auto authority = zolva::parse_authority(host); authority && authority->host.empty()) std::abort();
  return 0;
}

// The request head as the hosted server reads it: the parser and the framing checks on any
// bytes. A refusal must carry a status the server can send and a text of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp/request_framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto refusal = zolva::check_request_head(bytes);
  if (refusal && (refusal->status < 400 || refusal->status > 599 || refusal->body.empty())) std::abort();
  const auto codings = zolva::check_transfer_codings(bytes);
  if (codings && codings->body.empty()) std::abort();
  return 0;
}

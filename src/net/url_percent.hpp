// Percent-encoding and -decoding for the URL parser (UTF-8 bytes in, UTF-8 bytes out).
#pragma once

#include <string>
#include <string_view>

namespace zolva::url_detail {

enum class PercentEncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
};

// Whether the byte is percent-encoded in the set (every byte above 0x7e always is).
[[nodiscard]] bool in_encode_set(unsigned char byte, PercentEncodeSet set);
// Appends `bytes` to `out`, each byte of the set written as "%XX" (upper-case digits).
void append_percent_encoded(std::string& out, std::string_view bytes, PercentEncodeSet set);
// "%XX" with two hex digits becomes that byte; any other "%" stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace zolva::url_detail

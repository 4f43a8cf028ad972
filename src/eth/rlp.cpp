/*
 * Appends RLP items to a growing buffer. Integers are reduced to their shortest byte string and
 * then take the byte-string path, while lists wrap a payload that the caller has already encoded,
 * so nested data is built from the inside out.
 */
#include "eth/rlp.hpp"

namespace zolva {
namespace {

// Short form for up to 55 bytes: offset + length; long form: offset + 55 + the length's byte
// count, then the length big-endian.
void append_length_prefix(Bytes& out, std::size_t length, std::uint8_t offset) {
  if (length <= 55) {
    out.push_back(static_cast<std::uint8_t>(offset + length));
    return;
  }
  std::uint8_t length_bytes[sizeof(std::size_t)];
  std::size_t count = 0;
  // Collects the length's bytes lowest first; the loop below writes them in reverse. A string of
  // 1024 bytes gets the prefix B9 04 00.
  for (std::size_t rest = length; rest != 0; rest >>= 8) length_bytes[count++] = static_cast<std::uint8_t>(rest);
  out.push_back(static_cast<std::uint8_t>(offset + 55 + count));
  while (count > 0) out.push_back(length_bytes[--count]);
}

}  // namespace

void rlp_append_bytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 1 && bytes[0] < 0x80) {
    out.push_back(bytes[0]);
    return;
  }
  append_length_prefix(out, bytes.size(), 0x80);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void rlp_append_uint(Bytes& out, const Uint256& value) {
  const Bytes32 word = uint256_word(value);
  // For zero, `first` reaches 32 and the empty remainder is encoded as 0x80.
  std::size_t first = 0;
  while (first < word.size() && word[first] == 0) ++first;
  rlp_append_bytes(out, std::span<const std::uint8_t>(word).subspan(first));
}

void rlp_append_list(Bytes& out, std::span<const std::uint8_t> payload) {
  append_length_prefix(out, payload.size(), 0xc0);
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace zolva

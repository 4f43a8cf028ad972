/*
 * Fills 32 separate 32-bit draws with one OpenSSL call and keeps the low byte of each; a failed
 * call yields an error and no bytes.
 */
#include "eth/secure_random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace zolva {

Result<Bytes32> random_bytes32() {
  std::array<std::uint32_t, 32> draws{};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(draws.data()), sizeof draws) != 1) {
    // This text stands when OpenSSL has no error queued.
    char text[256] = "the random source failed";
    if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
    return fail(text);
  }
  Bytes32 bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(draws[i]);
  return bytes;
}

}  // namespace zolva

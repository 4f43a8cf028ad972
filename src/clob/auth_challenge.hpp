// The order service's login challenge and the fields the login signs.
#pragma once

#include <cstdint>

#include "common/hex.hpp"
#include "common/result.hpp"
#include "json/json.hpp"

namespace zolva {

struct AuthChallenge {
  Bytes32 challenge{};
  std::uint64_t chain_id = 0;
  Address verifying_contract{};
  std::uint64_t issued_at = 0;
  std::uint64_t challenge_expiration = 0;
  std::uint64_t session_expiration = 0;
};

// Reads the fields in the order above; the first one missing or unusable gives
// "auth challenge without {key}". Byte fields are hex texts of exactly their length with an
// optional "0x"/"0X"; numbers are JSON integers from 0 to 2^64 - 1.
[[nodiscard]] Result<AuthChallenge> parse_auth_challenge(const Json& message);

}  // namespace zolva

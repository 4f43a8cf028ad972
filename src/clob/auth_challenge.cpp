/*
 * Turns the login challenge's JSON into a typed struct, one field after the other, stopping at the
 * first that is absent or malformed. The readers fold both cases into one negative result, so the
 * error names the key but not which case it was.
 */
#include "clob/auth_challenge.hpp"

#include "clob/message_fields.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string_view>

namespace zolva {
namespace {

// The size of `out` sets the length the text must have, so the caller's array type decides it.
bool read_hex(const Json& message, std::string_view key, std::span<std::uint8_t> out) {
  const std::string* text = string_member(message, key);
  return text != nullptr && decode_hex_into(*text, out);
}

// Only a JSON integer without sign, fraction or exponent counts.
std::optional<std::uint64_t> read_u64(const Json& message, std::string_view key) {
  const Json* value = find_member(message, key);
  // The type is tested first because `get` would convert a negative or fractional number without
  // an error.
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::unexpected<std::string> missing(std::string_view key) {
  return fail(fmt::format("auth challenge without {}", key));
}

}  // namespace

Result<AuthChallenge> parse_auth_challenge(const Json& message) {
  AuthChallenge challenge;
  if (!read_hex(message, "challenge", challenge.challenge)) return missing("challenge");
  const std::optional<std::uint64_t> chain_id = read_u64(message, "chainId");
  if (!chain_id) return missing("chainId");
  challenge.chain_id = *chain_id;
  if (!read_hex(message, "verifyingContract", challenge.verifying_contract)) return missing("verifyingContract");
  struct Field {
    std::string_view key;
    std::uint64_t AuthChallenge::*target;
  };
  // The order of this list decides which key is reported when several are missing.
  for (const Field& field : {Field{"issuedAt", &AuthChallenge::issued_at},
                             Field{"challengeExpiration", &AuthChallenge::challenge_expiration},
                             Field{"sessionExpiration", &AuthChallenge::session_expiration}}) {
    const std::optional<std::uint64_t> value = read_u64(message, field.key);
    if (!value) return missing(field.key);
    challenge.*field.target = *value;
  }
  return challenge;
}

}  // namespace zolva

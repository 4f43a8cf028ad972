#include "clob/outcome.hpp"

#include <array>

#include "eth/keccak.hpp"

namespace zolva {

std::string_view outcome_name(Outcome outcome) {
  return outcome == Outcome::down ? "down" : "up";
}

Bytes32 outcome_id(const Bytes32& market_id, Outcome outcome) {
  std::array<std::uint8_t, 33> preimage{};
  for (std::size_t i = 0; i < market_id.size(); ++i) {
    preimage[i] = market_id[i];
  }
  preimage[32] = static_cast<std::uint8_t>(outcome);
  return keccak256(std::span<const std::uint8_t>(preimage));
}

std::string outcome_id_text(const Bytes32& market_id, Outcome outcome) {
  return to_0x_hex(outcome_id(market_id, outcome));
}

}  // namespace zolva

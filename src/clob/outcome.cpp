/*
 * Names outcomes and derives their token ids; the enum's numeric value goes into the id, so
 * renumbering Outcome would change every id.
 */
#include "clob/outcome.hpp"

#include "eth/outcome_token_id.hpp"

namespace zolva {

std::string_view outcome_name(Outcome outcome) {
  return outcome == Outcome::down ? "down" : "up";
}

Bytes32 outcome_id(const Bytes32& market_id, Outcome outcome) {
  return outcome_token_id(market_id, static_cast<std::uint8_t>(outcome));
}

std::string outcome_id_text(const Bytes32& market_id, Outcome outcome) {
  return to_0x_hex(outcome_id(market_id, outcome));
}

}  // namespace zolva

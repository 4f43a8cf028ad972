// The filters of get_order_history, checked and cleaned into the query text of the signed
// history request. The text is signed and sent byte for byte, so every value is restricted to
// characters that need no percent-encoding: nothing can smuggle "&", "=" or "%" into it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clob/outcome.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "tools/params.hpp"

namespace zolva::tools {

// Default and largest page size of the history.
inline constexpr std::uint32_t order_history_default_limit = 50;
inline constexpr std::uint32_t order_history_max_limit = 500;

// The text cut at every ","; each piece a market id (trimmed). The first bad piece, exactly as
// cut, fails with "{} is not a market address (0x + 64 hex characters)".
[[nodiscard]] Result<std::vector<Bytes32>> parse_market_list(std::string_view text);
// One outcome id text per market, in the same order.
[[nodiscard]] std::vector<std::string> outcome_id_list(std::span<const Bytes32> markets,
                                                       Outcome outcome);
// limit, market, outcome, side, status, from, to, cursor, events, joined by "&"; or the first
// filter's error text. Never empty.
[[nodiscard]] Result<std::string> order_history_query(const OrderHistoryParams& params);

}  // namespace zolva::tools

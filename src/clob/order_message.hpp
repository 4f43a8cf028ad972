// The amounts, the signed settlement order and the "submit_order" message of one order.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "clob/exchange_typed_data.hpp"
#include "clob/order_request.hpp"
#include "json/json.hpp"

namespace zolva {

// The most shares whose token amount fits in 64 bits (18,446,744,073,709). At every price of
// the grid the USDC amount is the smaller one, so both amounts fit up to here.
inline constexpr std::uint64_t MAX_ORDER_SHARES = std::numeric_limits<std::uint64_t>::max() / TOKEN_UNITS;

struct OrderAmounts {
  std::uint64_t maker = 0;
  std::uint64_t taker = 0;
};

// A buy gives USDC for tokens, a sell tokens for USDC. Requires shares <= MAX_ORDER_SHARES and
// price_ticks < 400.
[[nodiscard]] OrderAmounts order_amounts(const OrderRequest& order);

// The order as it is signed: maker and signer the wallet, taker zero, no minimum fill, nonce
// epoch 0.
[[nodiscard]] SettlementOrderV1 settlement_order(const OrderRequest& order, const Address& wallet,
                                                 const Bytes32& salt);

// {"order": {...}, "requestId": ..., "type": "submit_order"}; `wallet` in EIP-55 form.
[[nodiscard]] Json submit_order_message(const SettlementOrderV1& order, std::string_view wallet,
                                        std::string request_id, std::string signature);

}  // namespace zolva

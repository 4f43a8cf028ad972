// The "cancel" message of one batch of order ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/hex.hpp"
#include "json/json.hpp"

namespace zolva {

// The most order ids in one cancel message.
inline constexpr std::size_t CANCEL_BATCH_SIZE = 64;

// {"account", "expiration", "nonce", "orderIds", "requestId", "signature", "signer", "type"};
// `wallet` in EIP-55 form, the ids as "0x" and 64 lower-case digits in batch order.
[[nodiscard]] Json cancel_message(std::span<const Bytes32> order_ids, std::string_view wallet, std::uint64_t nonce,
                                  std::uint64_t expiration, std::string request_id, std::string signature);

}  // namespace zolva

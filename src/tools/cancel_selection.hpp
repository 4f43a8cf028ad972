// Which orders a cancel_orders call cancels: the ids it names, or the wallet's open orders,
// optionally of one market.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/hex.hpp"
#include "common/result.hpp"
#include "json/json.hpp"

namespace zolva::tools {

// Each item trimmed and read as 32 hex bytes, in list order; the first failure gives
// "{} is not an order id" with the item as written.
[[nodiscard]] Result<std::vector<Bytes32>> parse_order_ids(const std::vector<std::string>& items);
// No filter when absent; otherwise the market id or parse_market_id's error.
[[nodiscard]] Result<std::optional<Bytes32>> parse_optional_market(const std::optional<std::string>& market);
// The order id of one open-order record, or nothing when the record is skipped: not an object,
// without a 32-byte hex "orderId", or (with a filter) without a "marketId" equal to it.
[[nodiscard]] std::optional<Bytes32> select_cancel_id(const std::optional<Bytes32>& market, const Json& record);

}  // namespace zolva::tools

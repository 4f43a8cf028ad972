/*
 * Order ids reach a cancel by two routes. Texts named by the caller are read strictly, so one bad
 * item rejects the whole list, while listed open-order records are read leniently, so one without
 * a usable id is passed over.
 */
#include "tools/cancel_selection.hpp"

#include <fmt/format.h>

#include "clob/message_fields.hpp"
#include "common/text.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {
namespace {

std::optional<Bytes32> hex_member(const Json& record, std::string_view key) {
  const std::string* text = string_member(record, key);
  return text != nullptr ? parse_bytes32(*text) : std::nullopt;
}

}  // namespace

Result<std::vector<Bytes32>> parse_order_ids(const std::vector<std::string>& items) {
  std::vector<Bytes32> ids;
  ids.reserve(items.size());
  for (const std::string& item : items) {
    const std::optional<Bytes32> id = parse_bytes32(trim_white_space(item));
    if (!id) return fail(fmt::format("{} is not an order id", item));
    // Duplicates are kept, so the result has one id per item.
    ids.push_back(*id);
  }
  return ids;
}

Result<std::optional<Bytes32>> parse_optional_market(const std::optional<std::string>& market) {
  if (!market) return std::optional<Bytes32>{};
  Result<Bytes32> id = parse_market_id(*market);
  if (!id) return fail(std::move(id.error()));
  return std::optional<Bytes32>(*id);
}

std::optional<Bytes32> select_cancel_id(const std::optional<Bytes32>& market, const Json& record) {
  // A missing or malformed marketId reads as nullopt, which never equals a set market, so with a
  // filter such a record is skipped.
  if (market && hex_member(record, "marketId") != market) return std::nullopt;
  return hex_member(record, "orderId");
}

}  // namespace zolva::tools

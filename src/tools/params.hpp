// The parameter records of the tools that take arguments. An optional field left out or given
// null holds no value; the handler applies the tool's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zolva {

// The decoder fills a record through the member pointers listed in RecordFields, so a member
// without an entry there keeps its initial value. A limit of 4294967296 does not fit 32 bits and
// is refused, not wrapped.
struct ListMarketsParams {
  std::optional<std::string> state;
  std::optional<std::string> period;
  std::optional<std::string> order;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct MarketParams {
  std::string market;
};

struct OrderBookParams {
  std::string market;
  std::optional<std::string> outcome;
};

struct TradesParams {
  std::optional<std::string> market;
  std::optional<std::string> trader;
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  std::optional<std::uint32_t> limit;
};

struct PositionsParams {
  std::optional<std::string> trader;
  std::optional<std::string> market;
  std::optional<std::string> state;
  std::optional<std::uint32_t> limit;
};

struct TraderParams {
  std::optional<std::string> address;
};

struct PnlParams {
  std::optional<std::string> address;
  std::optional<std::string> range;
};

struct TopTradersParams {
  std::optional<std::string> sort;
  std::optional<std::uint32_t> limit;
};

struct OrderHistoryParams {
  std::optional<std::string> market;
  std::optional<std::string> outcome;
  std::optional<std::string> side;
  std::optional<std::string> status;
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  std::optional<bool> events;
};

// The zeros for shares and price are only starting values: leaving either field out fails the
// decoding, while an explicit 0 is decoded and left to the order checks.
struct PlaceOrderParams {
  std::string market;
  std::string outcome;
  std::string side;
  std::uint64_t shares = 0;
  double price = 0.0;
  std::optional<std::string> time_in_force;
  std::optional<std::uint64_t> expires_in_seconds;
};

// An empty min_price and a min_price of 0 stay distinct, so the handler can tell "use the default"
// from a real floor.
struct ClosePositionParams {
  std::string market;
  std::optional<std::string> outcome;
  std::optional<double> min_price;
};

// Leaving order_ids out gives an empty optional, while [] gives an optional holding an empty list.
struct CancelParams {
  std::optional<std::vector<std::string>> order_ids;
  std::optional<std::string> market;
};

// Not optional, so false has to be said outright and is never assumed from a missing field.
struct AutoRedeemParams {
  bool enabled = false;
};

}  // namespace zolva

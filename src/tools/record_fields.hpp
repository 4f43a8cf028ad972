// The fields of every parameter record, written once: name, member and description. Both the
// argument decoder and the input-schema builder walk these tables, so a field's name, type,
// presence and text cannot drift apart between what is published and what is accepted.
//
// A field's type and whether it is required follow from its member's C++ type: a
// `std::optional<T>` member is optional, any other member is required.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/params.hpp"

namespace zolva {

// One tag per value type and none for optional: bool and std::optional<bool> both give boolean. A
// new value type needs a tag here, a FieldValueKind specialisation, its two alternatives in
// FieldMember and a decode_value specialisation in the decoder.
enum class FieldKind { text, uint32, uint64, number, boolean, text_list };

// Declared but not defined, so a member of an unsupported type stops the build when its kind is
// asked for, instead of being published under a wrong one.
template <class T>
struct FieldValueKind;
template <>
struct FieldValueKind<std::string> {
  static constexpr FieldKind kind = FieldKind::text;
};
template <>
struct FieldValueKind<std::uint32_t> {
  static constexpr FieldKind kind = FieldKind::uint32;
};
template <>
struct FieldValueKind<std::uint64_t> {
  static constexpr FieldKind kind = FieldKind::uint64;
};
template <>
struct FieldValueKind<double> {
  static constexpr FieldKind kind = FieldKind::number;
};
template <>
struct FieldValueKind<bool> {
  static constexpr FieldKind kind = FieldKind::boolean;
};
template <>
struct FieldValueKind<std::vector<std::string>> {
  static constexpr FieldKind kind = FieldKind::text_list;
};

// A member's type: its value kind and whether the field may be left out.
template <class T>
struct FieldTraits {
  using Value = T;
  static constexpr FieldKind kind = FieldValueKind<T>::kind;
  // With false here the decoder's null shortcut is not compiled in, so null for a required field
  // reaches decode_value and is refused as an invalid type.
  static constexpr bool optional = false;
};
// Peels off the optional, so std::optional<std::uint32_t> has the Value std::uint32_t and the kind
// uint32. The decoder therefore needs one decode_value per bare type and assigns the result to
// either form of member.
template <class T>
struct FieldTraits<std::optional<T>> {
  using Value = T;
  static constexpr FieldKind kind = FieldValueKind<T>::kind;
  static constexpr bool optional = true;
};

// Holds a pointer to member, not an address, so one constant table serves every object of the
// record. The variant lets fields of different types share one array, and std::visit gives the
// exact type back to the code that decodes or describes the field.
template <class Record>
using FieldMember =
    std::variant<std::string Record::*, std::optional<std::string> Record::*,
                 std::uint32_t Record::*, std::optional<std::uint32_t> Record::*,
                 std::uint64_t Record::*, std::optional<std::uint64_t> Record::*,
                 double Record::*, std::optional<double> Record::*, bool Record::*,
                 std::optional<bool> Record::*, std::vector<std::string> Record::*,
                 std::optional<std::vector<std::string>> Record::*>;

template <class Record>
struct FieldSpec {
  // Compared with the JSON key exactly, case included. A key that matches no entry is skipped
  // without an error, so a misspelt optional field acts as if it were left out.
  std::string_view name;
  FieldMember<Record> member;
  // A view, not a copy: the text must outlive the table, which string literals and the field_text
  // constants do.
  std::string_view description;

  // Works from the pointer's type alone: the lambda deduces T and leaves the pointer unnamed, so
  // no record object is needed and the call can run at compile time. A std::optional<double>
  // member gives number.
  [[nodiscard]] constexpr FieldKind kind() const {
    return std::visit(
        []<class T>(T Record::*) { return FieldTraits<T>::kind; }, member);
  }
  // Same deduction with the flag turned round: true for PlaceOrderParams::price, false for its
  // time_in_force. After visiting the members, the decoder uses this to report a missing field.
  [[nodiscard]] constexpr bool required() const {
    return std::visit(
        []<class T>(T Record::*) { return !FieldTraits<T>::optional; }, member);
  }
};

// Specialised for each record: `name` (the record's type name) and `fields` in declaration order.
template <class Record>
struct RecordFields;

namespace field_text {
// Shared by the order book, place order and close position tables, so an edit here changes the
// text of all three.
inline constexpr std::string_view market_address = "Market address.";
// Shared by the positions, trader and PnL tables. The default it promises is applied by the
// handlers, as decoding leaves the field empty.
inline constexpr std::string_view wallet_address = "Wallet address. Default: the configured wallet.";
}  // namespace field_text

// Every member is optional, so a call without arguments decodes to a record with no values set.
template <>
struct RecordFields<ListMarketsParams> {
  using R = ListMarketsParams;
  // Shown to the caller when the arguments are not an object: an array gives "invalid type:
  // sequence, expected struct ListMarketsParams".
  static constexpr std::string_view name = "ListMarketsParams";
  // The array's length is deduced from its entries, and the decoder sizes its record of seen
  // fields from it, so a new field needs an entry but no count.
  static constexpr std::array fields{
      FieldSpec<R>{"state", &R::state,
                   "Market state: open, pending (ended, waiting for result), settled or voided. "
                   "Comma separated for several."},
      FieldSpec<R>{"period", &R::period,
                   "Market period: 5m, 15m, 30m, 1h, 4h or Daily. Comma separated for several."},
      FieldSpec<R>{"order", &R::order, "Sort by end date: asc or desc. Default desc."},
      FieldSpec<R>{"limit", &R::limit, "How many markets to return, 1 to 100. Default 20."},
      FieldSpec<R>{"offset", &R::offset, "Skip this many markets, for paging."},
  };
};

// The member is a plain string, so {} fails with "missing field `market`" and a null market with
// "invalid type: null, expected a string".
template <>
struct RecordFields<MarketParams> {
  using R = MarketParams;
  static constexpr std::string_view name = "MarketParams";
  static constexpr std::array fields{
      FieldSpec<R>{"market", &R::market, "Market address (its id), from list_markets."},
  };
};

template <>
struct RecordFields<OrderBookParams> {
  using R = OrderBookParams;
  static constexpr std::string_view name = "OrderBookParams";
  static constexpr std::array fields{
      FieldSpec<R>{"market", &R::market, field_text::market_address},
      FieldSpec<R>{"outcome", &R::outcome, "Outcome whose book to show: up or down. Default up."},
  };
};

// The times decode as unsigned 64-bit numbers, so -5 fails with "invalid value: integer `-5`,
// expected u64". "me" passes through decoding as plain text.
template <>
struct RecordFields<TradesParams> {
  using R = TradesParams;
  static constexpr std::string_view name = "TradesParams";
  static constexpr std::array fields{
      FieldSpec<R>{"market", &R::market, "Only trades on this market address."},
      FieldSpec<R>{"trader", &R::trader,
                   "Only trades of this wallet. Use \"me\" for the configured wallet."},
      FieldSpec<R>{"from", &R::from, "Only trades after this time, unix seconds."},
      FieldSpec<R>{"to", &R::to, "Only trades before this time, unix seconds."},
      FieldSpec<R>{"limit", &R::limit, "How many trades, 1 to 100. Default 20."},
  };
};

// The range in the limit text is not tested by the decoder: 0 or 1000 decodes as well as 50 does.
template <>
struct RecordFields<PositionsParams> {
  using R = PositionsParams;
  static constexpr std::string_view name = "PositionsParams";
  static constexpr std::array fields{
      FieldSpec<R>{"trader", &R::trader, field_text::wallet_address},
      FieldSpec<R>{"market", &R::market, "Only this market address, or several comma separated."},
      FieldSpec<R>{"state", &R::state, "Market state filter: open, pending, settled or voided."},
      FieldSpec<R>{"limit", &R::limit, "How many positions, 1 to 100. Default 50."},
  };
};

template <>
struct RecordFields<TraderParams> {
  using R = TraderParams;
  static constexpr std::string_view name = "TraderParams";
  static constexpr std::array fields{
      FieldSpec<R>{"address", &R::address, field_text::wallet_address},
  };
};

// The words listed for range are text for the caller only; decoding accepts any string.
template <>
struct RecordFields<PnlParams> {
  using R = PnlParams;
  static constexpr std::string_view name = "PnlParams";
  static constexpr std::array fields{
      FieldSpec<R>{"address", &R::address, field_text::wallet_address},
      FieldSpec<R>{"range", &R::range, "Period: 1d, 1w, 1m or all. Default 1w."},
  };
};

template <>
struct RecordFields<TopTradersParams> {
  using R = TopTradersParams;
  static constexpr std::string_view name = "TopTradersParams";
  static constexpr std::array fields{
      FieldSpec<R>{"sort", &R::sort, "Sort field: pnl, volume, markets or win_rate. Default pnl."},
      FieldSpec<R>{"limit", &R::limit, "How many traders, 1 to 50. Default 10."},
  };
};

// The limit text repeats order_history_default_limit and order_history_max_limit, so those
// constants and this text must change together. The status words are listed only here, since
// order_history_query checks their characters and not their names.
template <>
struct RecordFields<OrderHistoryParams> {
  using R = OrderHistoryParams;
  static constexpr std::string_view name = "OrderHistoryParams";
  static constexpr std::array fields{
      FieldSpec<R>{"market", &R::market,
                   "Only orders on this market address, or several comma separated."},
      FieldSpec<R>{"outcome", &R::outcome, "Only orders on this outcome: up or down. Needs market."},
      FieldSpec<R>{"side", &R::side, "Only buy or sell orders."},
      FieldSpec<R>{"status", &R::status,
                   "Only these statuses, comma separated: received, queued, resting, "
                   "pending_settlement, settled,\nfilled, cancelled, expired, rejected, "
                   "settlement_failed."},
      FieldSpec<R>{"from", &R::from, "Only orders received after this time, unix seconds."},
      FieldSpec<R>{"to", &R::to, "Only orders received before this time, unix seconds."},
      FieldSpec<R>{"limit", &R::limit, "How many orders, 1 to 500. Default 50."},
      FieldSpec<R>{"cursor", &R::cursor, "nextCursor from the previous page, to get the next one."},
      FieldSpec<R>{"events", &R::events,
                   "Include each order's events (placed, trades, settlement). Default false."},
  };
};

// The step of 0.0025 is one price tick, matching the factor 2,500 in order_value_usdc: 100 shares
// at 0.50 are 200 ticks, and 100 x 200 x 2,500 / 1,000,000 is 50 USDC. That gtd and
// expires_in_seconds belong together is not expressed by the table, where both are simply
// optional.
template <>
struct RecordFields<PlaceOrderParams> {
  using R = PlaceOrderParams;
  static constexpr std::string_view name = "PlaceOrderParams";
  static constexpr std::array fields{
      FieldSpec<R>{"market", &R::market, field_text::market_address},
      FieldSpec<R>{"outcome", &R::outcome, "Outcome to trade: up or down."},
      FieldSpec<R>{"side", &R::side, "buy or sell."},
      FieldSpec<R>{"shares", &R::shares, "Number of whole tokens. Each winning token pays 1 USDC."},
      FieldSpec<R>{"price", &R::price,
                   "Limit price per token in USDC, 0.0025 to 0.9975 in steps of 0.0025. Buy: the "
                   "most you pay. Sell: the least you accept."},
      FieldSpec<R>{"time_in_force", &R::time_in_force,
                   "gtc (rests until filled or canceled, default), gtd (rests until "
                   "expires_in_seconds),\nfak (fill what is possible now, cancel the rest; use for "
                   "market orders), fok (fill fully now or not at all)."},
      FieldSpec<R>{"expires_in_seconds", &R::expires_in_seconds,
                   "Lifetime for gtd orders, seconds."},
  };
};

// Both defaults described here depend on live data, the wallet's holdings and the best bid, so
// they cannot be initial values in the record. min_price also accepts a whole number such as 0,
// which is converted to a double.
template <>
struct RecordFields<ClosePositionParams> {
  using R = ClosePositionParams;
  static constexpr std::string_view name = "ClosePositionParams";
  static constexpr std::array fields{
      FieldSpec<R>{"market", &R::market, field_text::market_address},
      FieldSpec<R>{"outcome", &R::outcome,
                   "Which outcome to sell: up or down. Default: every outcome the wallet holds."},
      FieldSpec<R>{"min_price", &R::min_price,
                   "Lowest price to accept. Default: best bid minus 0.02."},
  };
};

// One bad element refuses the whole list: ["a", 5] fails with "invalid type: integer `5`, expected
// a string", so a partly decoded list does not reach the handler.
template <>
struct RecordFields<CancelParams> {
  using R = CancelParams;
  static constexpr std::string_view name = "CancelParams";
  static constexpr std::array fields{
      FieldSpec<R>{"order_ids", &R::order_ids,
                   "Order ids to cancel. Leave empty to cancel all open orders (optionally only "
                   "on `market`)."},
      FieldSpec<R>{"market", &R::market,
                   "With no order_ids: cancel only open orders on this market address."},
  };
};

// Only a JSON boolean is accepted; the quoted string "true" is refused, not converted.
template <>
struct RecordFields<AutoRedeemParams> {
  using R = AutoRedeemParams;
  static constexpr std::string_view name = "AutoRedeemParams";
  static constexpr std::array fields{
      FieldSpec<R>{"enabled", &R::enabled,
                   "true to have winnings paid out automatically after each market resolves, "
                   "false to turn it off."},
  };
};

}  // namespace zolva

// The eighteen tools: names, titles, descriptions, behaviour hints, input schemas and the call
// operation of each, assembled into the tool router.
#include "tools/tool_catalogue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json.hpp"
#include "tools/handlers.hpp"
#include "tools/input_schemas.hpp"
#include "tools/tool_call_adapter.hpp"

namespace zolva {
namespace {

// Groups the tools by their effect, so that a route names one class instead of four separate
// flags.
enum class HintClass { reading, trading, cancelling, wallet_setup };

ToolHints hints_of(HintClass hint_class) {
  switch (hint_class) {
    case HintClass::reading:
      // The destructive and idempotent hints stay unset because MCP gives them meaning only for
      // tools that are not read-only; append_hint then leaves them out.
      return ToolHints{.read_only = true, .destructive = std::nullopt, .idempotent = std::nullopt,
                       .open_world = false};
    case HintClass::trading:
      // Not idempotent: repeating a call can place or sell again.
      return ToolHints{.read_only = false, .destructive = true, .idempotent = false, .open_world = true};
    case HintClass::cancelling:
      // Destructive because resting orders are removed, yet idempotent because cancelling the same
      // orders again has no further effect.
      return ToolHints{.read_only = false, .destructive = true, .idempotent = true, .open_world = true};
    case HintClass::wallet_setup:
      // Idempotent because these handlers look at the chain first: approve_trading and
      // set_auto_redeem send only what is not yet in place, and redeem skips zero balances.
      return ToolHints{.read_only = false, .destructive = false, .idempotent = true, .open_world = true};
  }
  // Reached only by a value outside the enumerators; having no default case lets the compiler warn
  // when a new class is not handled above.
  return {};
}

void append_hint(std::string& out, std::string_view key, std::optional<bool> hint) {
  // An unset hint writes no key at all, which a client can tell apart from an explicit false.
  if (!hint) return;
  // The comma comes first, so another member must already stand in the object. The key is copied
  // without escaping and must therefore be a plain name.
  out += ",\"";
  out += key;
  out += *hint ? "\":true" : "\":false";
}

// The tool record in the member order of tools/list: name, title, description, inputSchema,
// annotations (title, then each hint that is set).
std::string render_tool_record(const ToolRoute& route) {
  // The text is assembled by hand, which fixes the member order. Names and descriptions go through
  // append_json_string because they may hold quotes or other characters that need escaping.
  std::string out = "{\"name\":";
  append_json_string(out, route.name);
  out += ",\"title\":";
  append_json_string(out, route.title);
  out += ",\"description\":";
  append_json_string(out, route.description);
  out += ",\"inputSchema\":";
  // The schema is dereferenced without a test, so it must be set before this function is called.
  append_compact_json(out, *route.input_schema);
  out += ",\"annotations\":{\"title\":";
  // The title appears a second time here as the first member of annotations, which makes the
  // leading comma of each hint valid even if some hints are unset.
  append_json_string(out, route.title);
  append_hint(out, "readOnlyHint", route.hints.read_only);
  append_hint(out, "destructiveHint", route.hints.destructive);
  append_hint(out, "idempotentHint", route.hints.idempotent);
  append_hint(out, "openWorldHint", route.hints.open_world);
  // The first brace closes annotations and the second the whole record.
  out += "}}";
  return out;
}

// The route of one tool; its schema and call operation follow from the handler's signature.
template <auto Handler>
ToolRoute make_route(std::string_view name, std::string_view title, HintClass hint_class,
                     std::string_view description) {
  using Record = HandlerRecordOf<Handler>;
  ToolRoute route;
  route.name = name;
  route.title = title;
  route.description = description;
  // call_adapter branches on the same HandlerRecordOf type, so the advertised schema and the
  // decoding of arguments follow one signature and cannot name different records.
  if constexpr (std::is_void_v<Record>) {
    route.input_schema = parameterless_input_schema();
  } else {
    route.input_schema = input_schema<Record>();
  }
  route.hints = hints_of(hint_class);
  // Taking the address instantiates the adapter for this handler, which gives handlers of
  // different signatures one common call type.
  route.call = &call_adapter<Handler>;
  // Must come last: the record is rendered from the name, title, description, schema and hints set
  // above, and a field changed afterwards would be missing from the rendered text.
  route.record_json = render_tool_record(route);
  return route;
}

}  // namespace

// Each route takes its schema and call operation from the handler given as template argument, so a
// handler whose signature matches no HandlerRecord specialization fails to compile. The name is a
// separate string and must be kept in step by hand, also with HOSTED_REMOVED_TOOLS when the tool
// works for the configured wallet.
Result<ToolRouter> build_tool_router() {
  using enum HintClass;
  ToolRouter router;
  router.add(make_route<&tools::list_markets>(
      "list_markets", "List markets", reading,
      "List prediction markets on Zolva. Each market asks whether the BTC price will be Up or Down "
      "at its end date versus the strike (strike is the price times 1e8). Returns address (the "
      "market id), state, period, start and end dates, strike, winner and volume."));
  router.add(make_route<&tools::get_market>(
      "get_market", "Get market", reading,
      "Full details of one market, including its rules and the ids of its up and down outcome "
      "tokens."));
  // The last sentence of the description relates the two sides: buying down at 0.30 is the same as
  // selling up at 0.70.
  router.add(make_route<&tools::get_order_book>(
      "get_order_book", "Get order book", reading,
      "Order book of a market outcome: bids (best first) and asks with prices in USDC per token and "
      "sizes in tokens, plus best bid, best ask and mid. Buying down at p is the same book as "
      "selling up at 1 - p."));
  router.add(make_route<&tools::list_trades>(
      "list_trades", "List trades", reading,
      "Recent trades, newest first. Filter by market and/or trader. Amounts are in USDC and "
      "tokens."));
  router.add(make_route<&tools::get_positions>(
      "get_positions", "Get positions", reading,
      "Positions of a wallet: tokens held per market and outcome, average price, current value and "
      "profit. Settled markets show the payout. Defaults to the configured wallet."));
  router.add(make_route<&tools::get_trader_stats>(
      "get_trader_stats", "Get trader stats", reading,
      "Stats of a wallet: total and realized profit, volume, markets traded, win rate. Defaults to "
      "the configured wallet."));
  router.add(make_route<&tools::get_pnl_history>(
      "get_pnl_history", "Get P&L history", reading,
      "Profit and loss over time of a wallet, as a series of points. Defaults to the configured "
      "wallet."));
  router.add(make_route<&tools::top_traders>("top_traders", "Top traders", reading,
                                             "Leaderboard of traders, best first."));
  // The three areas named in the description correspond to the api, settlement and live_trades
  // probes of the handler.
  router.add(make_route<&tools::get_status>(
      "get_status", "Service status", reading,
      "Health of the Zolva service: API and database, settlement of ended markets on time, live "
      "trade stream. Use it when something looks stuck, e.g. a market is not resolving."));
  // Classed as reading because the handler only queries the chain; it is still removed in hosted
  // mode, where no wallet is configured.
  router.add(make_route<&tools::get_wallet>(
      "get_wallet", "Get wallet", reading,
      "The configured wallet: address, ETH (for gas) and USDC balances, whether trading is approved "
      "and whether auto-redeem is on. Check this before the first trade."));
  router.add(make_route<&tools::get_open_orders>(
      "get_open_orders", "Get open orders", reading,
      "Open (resting) orders of the configured wallet on the order book."));
  router.add(make_route<&tools::get_order_history>(
      "get_order_history", "Get order history", reading,
      "Past and current orders of the configured wallet, newest first: status, filled quantity, "
      "reason. Kept until 7 days after the market resolves. Page with cursor = nextCursor until it "
      "is null."));
  // By the cost rule in this description, 40 shares at 0.25 cost 10 USDC.
  router.add(make_route<&tools::place_order>(
      "place_order", "Place order", trading,
      "Place a limit order. For a market order use time_in_force fak with a price you accept: "
      "buying, the highest price; selling, the lowest. Amounts are whole tokens; cost of a buy is "
      "shares x price USDC. Returns the order id and what happened: placed (resting), trade "
      "(filled, possibly partly) or rejected."));
  router.add(make_route<&tools::close_position>(
      "close_position", "Close position", trading,
      "Close a position: sell all tokens the wallet holds on a market right away (fak order) at the "
      "best available prices down to min_price."));
  // The only route of the cancelling class.
  router.add(make_route<&tools::cancel_orders>(
      "cancel_orders", "Cancel orders", cancelling,
      "Cancel open orders by id. With no ids, cancels all open orders of the wallet, or only those "
      "on `market` if given."));
  // At most two transactions, since the handler checks the USDC allowance and the token approval
  // separately and sends one for each that is lacking.
  router.add(make_route<&tools::approve_trading>(
      "approve_trading", "Approve trading", wallet_setup,
      "One-time setup before trading: approve the Exchange contract to spend the wallet's USDC and "
      "to move its outcome tokens. Sends up to two transactions and needs a little Sepolia ETH for "
      "gas."));
  router.add(make_route<&tools::set_auto_redeem>(
      "set_auto_redeem", "Set auto-redeem", wallet_setup,
      "Turn automatic payout of winnings on or off. When on, winning tokens are redeemed to USDC "
      "for the wallet soon after each market resolves. Sends one transaction."));
  // The 0.5 payout belongs to result code 2, the one case where redeem goes through both outcomes
  // and may send two transactions.
  router.add(make_route<&tools::redeem>(
      "redeem", "Redeem winnings", wallet_setup,
      "Collect the payout of a resolved market: exchanges the wallet's winning tokens for USDC (1 "
      "USDC per token minus the fee, 0.5 per token if the market was voided)."));
  return router;
}

}  // namespace zolva

/*
 * Turns an order request into the integer amounts, the struct that gets signed and the JSON
 * message that is sent. settlement_order calls order_amounts, and its result is hashed and signed
 * before submit_order_message copies the same fields into the message, so the JSON and the
 * signature describe one order.
 */
#include "clob/order_message.hpp"

namespace zolva {
namespace {

Json evm_account(std::string_view wallet) {
  Json account = Json::object();
  account["kind"] = "evm";
  account["value"] = wallet;
  return account;
}

}  // namespace

OrderAmounts order_amounts(const OrderRequest& order) {
  const std::uint64_t tokens = order.shares * TOKEN_UNITS;
  // 10 shares at 200 ticks make 10 * 200 * 2,500 = 5,000,000 USDC units against 10,000,000 token
  // units; a buy has the former as maker amount.
  const std::uint64_t usdc = order.shares * order.price_ticks * TICK_UNITS;
  return order.side == Side::buy ? OrderAmounts{usdc, tokens} : OrderAmounts{tokens, usdc};
}

SettlementOrderV1 settlement_order(const OrderRequest& order, const Address& wallet, const Bytes32& salt) {
  const OrderAmounts amounts = order_amounts(order);
  // Fields not assigned below keep the struct's defaults, and they are signed too.
  SettlementOrderV1 signed_order;
  signed_order.maker = wallet;
  signed_order.signer = wallet;
  signed_order.outcome_id = outcome_id(order.market_id, order.outcome);
  signed_order.market_id = order.market_id;
  signed_order.side = static_cast<std::uint8_t>(order.side);
  signed_order.time_in_force = static_cast<std::uint8_t>(order.time_in_force);
  signed_order.maker_amount = amounts.maker;
  signed_order.taker_amount = amounts.taker;
  signed_order.expiration = order.expiration;
  signed_order.salt = salt;
  return signed_order;
}

// `wallet` must be the text of the address in order.maker, since the order's own address bytes are
// not read here.
Json submit_order_message(const SettlementOrderV1& order, std::string_view wallet, std::string request_id,
                          std::string signature) {
  Json settlement = Json::object();
  settlement["maker"] = evm_account(wallet);
  settlement["signer"] = evm_account(wallet);
  settlement["taker"] = nullptr;
  settlement["outcomeId"] = to_0x_hex(order.outcome_id);
  settlement["side"] = side_name(static_cast<Side>(order.side));
  settlement["makerAmount"] = order.maker_amount;
  settlement["takerAmount"] = order.taker_amount;
  settlement["nonceEpoch"] = order.nonce_epoch;
  settlement["salt"] = to_0x_hex(order.salt);

  Json body = Json::object();
  body["protocolVersion"] = order.protocol_version;
  // The same for every order: await_acceptance matches the answer by "requestId".
  body["clOrdId"] = 1;
  body["settlementOrder"] = std::move(settlement);
  body["marketId"] = to_0x_hex(order.market_id);
  body["timeInForce"] = time_in_force_name(static_cast<TimeInForce>(order.time_in_force));
  body["minFillAmount"] = order.min_fill_amount;
  body["expiration"] = order.expiration;
  body["signature"] = std::move(signature);

  Json message = Json::object();
  message["type"] = "submit_order";
  message["requestId"] = std::move(request_id);
  message["order"] = std::move(body);
  return message;
}

}  // namespace zolva

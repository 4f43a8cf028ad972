// ExchangeSession::submit_order: sign, send, wait for the answer, gather the order's events.
#include <fmt/format.h>

#include <algorithm>

#include "clob/exchange_session.hpp"
#include "clob/message_fields.hpp"
#include "clob/order_message.hpp"
#include "eth/secure_random.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Events are gathered for at most EVENT_WINDOW after the order is accepted, and end
// EVENT_QUIET after the latest "placed" or "trade" event.
constexpr std::chrono::seconds EVENT_WINDOW{8};
constexpr std::chrono::milliseconds EVENT_QUIET{1500};

std::string refusal_text(const Json& answer) {
  if (const std::string* error = string_member(answer, "error")) return *error;
  return to_compact_json(answer);
}

}  // namespace

asio::awaitable<Result<Json>> ExchangeSession::submit_order(const OrderRequest& order) {
  Result<Bytes32> salt = random_bytes32();
  if (!salt) co_return fail(fmt::format("cannot draw the order's salt: {}", salt.error()));
  const SettlementOrderV1 signed_order = settlement_order(order, signer().address(), *salt);
  static const Bytes32 separator = domain_separator(order_domain());
  Result<std::string> signature = eip712_signature(signer(), separator, struct_hash(signed_order));
  if (!signature) co_return fail(std::move(signature.error()));

  const std::string request_id = next_request_id("order");
  Json message = submit_order_message(signed_order, signer().checksum_address(), request_id, std::move(*signature));
  Result<void> sent = co_await send_json(std::move(message));
  if (!sent) co_return fail(std::move(sent.error()));

  const Deadline answer_deadline = Clock::now() + ANSWER_TIMEOUT;
  std::string order_id;
  for (;;) {
    Result<std::optional<Json>> answer = co_await recv_json(answer_deadline);
    if (!answer) co_return fail(std::move(answer.error()));
    if (!*answer) co_return fail("exchange did not answer the order");
    if (!string_member_is(**answer, "requestId", request_id)) continue;
    if (!string_member_is(**answer, "type", "accepted")) {
      co_return fail(fmt::format("order not accepted: {}", refusal_text(**answer)));
    }
    if (const std::string* id = string_member(**answer, "orderId")) order_id = *id;
    break;
  }

  Json events = Json::array();
  const Deadline window_end = Clock::now() + EVENT_WINDOW;
  Deadline quiet_end = window_end;
  for (;;) {
    Result<std::optional<Json>> event = co_await recv_json(std::min(window_end, quiet_end));
    if (!event) co_return fail(std::move(event.error()));
    if (!*event) break;
    if (!string_member_is(**event, "orderId", order_id)) continue;
    const std::string* type = string_member(**event, "type");
    const std::string_view kind = type != nullptr ? std::string_view(*type) : std::string_view();
    events.push_back(std::move(**event));
    if (kind == "placed" || kind == "trade") quiet_end = Clock::now() + EVENT_QUIET;
    if (kind == "rejected" || kind == "canceled") break;
  }

  Json result = Json::object();
  result["orderId"] = std::move(order_id);
  result["events"] = std::move(events);
  co_return result;
}

}  // namespace zolva

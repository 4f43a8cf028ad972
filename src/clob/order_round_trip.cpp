// ExchangeSession::submit_order: sign, send, wait for the answer, gather the order's events.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "clob/exchange_session.hpp"
#include "clob/message_fields.hpp"
#include "clob/order_events.hpp"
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

// The text of a failure after the order went out unanswered: it may rest on the book all the
// same, and placing it again could place it twice.
std::string unanswered(std::string_view failure) {
  return fmt::format("{}; the order may have reached the exchange: check the open orders and the order history "
                     "before placing it again",
                     failure);
}

// Waits for the answer carrying `request_id`: the order id when accepted (empty when the answer
// has no string "orderId"), else the error text.
asio::awaitable<Result<std::string>> await_acceptance(ExchangeSession& session, const std::string& request_id) {
  const ExchangeSession::Deadline deadline = Clock::now() + ANSWER_TIMEOUT;
  for (;;) {
    Result<std::optional<Json>> answer = co_await session.recv_json(deadline);
    if (!answer) co_return fail(unanswered(answer.error()));
    if (!*answer) co_return fail(unanswered("exchange did not answer the order"));
    if (!string_member_is(**answer, "requestId", request_id)) continue;
    if (!string_member_is(**answer, "type", "accepted")) {
      co_return fail(fmt::format("order not accepted: {}", refusal_text(**answer)));
    }
    const std::string* id = string_member(**answer, "orderId");
    co_return id != nullptr ? *id : std::string();
  }
}

// Gathers the events of the accepted order until the window or the quiet end, a final event,
// or an early end: the session failing, a message too large to read, or more events than an
// answer keeps. An early end is named in "gathering_ended"; the order is reported either way.
asio::awaitable<Json> gather_events(ExchangeSession& session, std::string order_id) {
  OrderEvents events;
  std::optional<std::string> ended_early;
  const ExchangeSession::Deadline window_end = Clock::now() + EVENT_WINDOW;
  ExchangeSession::Deadline quiet_end = window_end;
  while (!ended_early) {
    Result<ExchangeMessage> message = co_await session.recv_message(std::min(window_end, quiet_end));
    if (!message) {
      ended_early = std::move(message.error());
      break;
    }
    if (std::holds_alternative<ws_event::TimedOut>(*message)) break;
    if (std::holds_alternative<ws_event::TooLarge>(*message)) {
      ended_early = fmt::format("a message of more than {} MiB came and was not read; the rest were not gathered",
                                MAX_EXCHANGE_MESSAGE_SIZE >> 20);
      break;
    }
    Json& event = std::get<Json>(*message);
    if (!string_member_is(event, "orderId", order_id)) continue;
    const std::string* type = string_member(event, "type");
    const std::string kind = type != nullptr ? *type : std::string();
    ended_early = events.add(std::move(event));
    if (kind == "placed" || kind == "trade") quiet_end = Clock::now() + EVENT_QUIET;
    if (kind == "rejected" || kind == "canceled") break;
  }

  Json result = Json::object();
  result["orderId"] = std::move(order_id);
  result["events"] = std::move(events).take();
  if (ended_early) result["gathering_ended"] = std::move(*ended_early);
  co_return result;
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
  // A send that failed may still have written the whole message.
  if (!sent) co_return fail(unanswered(sent.error()));

  Result<std::string> order_id = co_await await_acceptance(*this, request_id);
  if (!order_id) co_return fail(std::move(order_id.error()));
  co_return co_await gather_events(*this, std::move(*order_id));
}

}  // namespace zolva

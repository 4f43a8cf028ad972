// ExchangeSession::cancel: one signed batch at a time, each waiting for its answer.
#include <algorithm>

#include "clob/cancel_message.hpp"
#include "clob/exchange_session.hpp"
#include "clob/exchange_typed_data.hpp"
#include "clob/message_fields.hpp"
#include "common/clock.hpp"

namespace zolva {

// Cuts the ids into runs of at most CANCEL_BATCH_SIZE: 130 ids go out as 64, 64 and 2. The first
// failed batch ends the loop, but the answers gathered before it stay in the outcome beside the
// failure. Without ids nothing is sent and the outcome is empty. The span does not own the ids, so
// they must outlive the coroutine.
boost::asio::awaitable<CancelOutcome> ExchangeSession::cancel(std::span<const Bytes32> order_ids) {
  CancelOutcome outcome;
  for (std::size_t start = 0; start < order_ids.size(); start += CANCEL_BATCH_SIZE) {
    Result<Json> answer =
        co_await cancel_batch(order_ids.subspan(start, std::min(CANCEL_BATCH_SIZE, order_ids.size() - start)));
    if (!answer) {
      outcome.failure = std::move(answer.error());
      break;
    }
    outcome.answers.push_back(std::move(*answer));
  }
  co_return outcome;
}

boost::asio::awaitable<Result<Json>> ExchangeSession::cancel_batch(std::span<const Bytes32> batch) {
  // Computed on the first call and then shared by every session.
  static const Bytes32 separator = domain_separator(cancel_domain());
  CancelOrdersV1 request;
  request.account = signer().address();
  request.signer = signer().address();
  request.order_ids_hash = order_ids_hash(batch);
  // Counted up before signing, so a batch that then fails to sign or send still uses up its
  // number.
  request.nonce = ++cancel_nonce_;
  request.expiration = unix_now_millis() + SIGNED_REQUEST_TTL_MS;
  Result<std::string> signature = eip712_signature(signer(), separator, struct_hash(request));
  if (!signature) co_return fail(std::move(signature.error()));

  const std::string request_id = next_request_id("cancel");
  Json message = cancel_message(batch, signer().checksum_address(), request.nonce, request.expiration, request_id,
                                std::move(*signature));
  Result<void> sent = co_await send_json(std::move(message));
  if (!sent) co_return fail(std::move(sent.error()));

  // One deadline for the whole wait, set after the send; unrelated messages arriving meanwhile do
  // not extend it.
  const Deadline deadline = std::chrono::steady_clock::now() + ANSWER_TIMEOUT;
  for (;;) {
    Result<std::optional<Json>> answer = co_await recv_json(deadline);
    if (!answer) co_return fail(std::move(answer.error()));
    if (!*answer) co_return fail("exchange did not answer the cancel");
    // Messages with another requestId, or none, are passed over and the loop reads on.
    if (string_member_is(**answer, "requestId", request_id)) co_return std::move(**answer);
  }
}

}  // namespace zolva

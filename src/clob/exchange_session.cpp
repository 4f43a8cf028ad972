/*
 * Opens a WebSocket to the order service, logs in by signing the challenge it sends, and provides
 * the session's sending, receiving and closing. connect wraps the open socket in a session and
 * returns it only after login succeeds. Login reads through recv_json, which filters what
 * recv_message gives; recv_message in turn maps socket events to a JSON message, a timeout, an
 * oversize notice or an error text. The deadline is an absolute time handed down unchanged, so
 * skipped messages do not lengthen a wait.
 */
#include "clob/exchange_session.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "clob/auth_challenge.hpp"
#include "clob/exchange_typed_data.hpp"
#include "clob/message_fields.hpp"
#include "common/clock.hpp"
#include "net/http_client.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;

// Replaces the first occurrence of `from` in `text`, if any.
void replace_first(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

// RFC 6455's names of the close codes it defines.
std::string close_code_name(std::uint16_t code) {
  struct Named {
    std::uint16_t code;
    std::string_view name;
  };
  static constexpr std::array<Named, 12> names{{{1000, "Normal"},
                                                {1001, "Away"},
                                                {1002, "Protocol"},
                                                {1003, "Unsupported"},
                                                {1005, "Status"},
                                                {1006, "Abnormal"},
                                                {1007, "Invalid"},
                                                {1008, "Policy"},
                                                {1009, "Size"},
                                                {1010, "Extension"},
                                                {1011, "Error"},
                                                {1015, "Tls"}}};
  for (const Named& named : names) {
    if (named.code == code) return std::string(named.name);
  }
  return std::to_string(code);
}

// Meant for Closed, Ended or Failed: recv_message takes out timeouts, oversized messages and texts
// first, and std::get throws on any other alternative.
std::unexpected<std::string> event_error(const WebSocketEvent& event) {
  if (const auto* closed = std::get_if<ws_event::Closed>(&event)) {
    const std::string frame = closed->code ? close_frame_text(*closed->code, closed->reason) : "None";
    return fail(fmt::format("exchange closed the connection: {}", frame));
  }
  if (std::holds_alternative<ws_event::Ended>(event)) return fail("exchange closed the connection");
  return fail(fmt::format("exchange connection lost: {}", std::get<ws_event::Failed>(event).message));
}

}  // namespace

std::string ws_url(std::string_view base_url) {
  std::string url(base_url);
  replace_first(url, "https://", "wss://");
  replace_first(url, "http://", "ws://");
  url += "/v1/ws";
  return url;
}

std::string close_frame_text(std::uint16_t code, std::string_view reason) {
  // Doubled braces print as one: code 1000 with the reason bye gives CloseFrame { code: Normal,
  // reason: "bye" }.
  std::string text = fmt::format("CloseFrame {{ code: {}, reason: \"", close_code_name(code));
  for (const char c : reason) {
    // Where char is signed, 0xc3 would be negative and its hex digits wrong; as unsigned char it
    // is written as \xc3.
    const auto byte = static_cast<unsigned char>(c);
    if (append_debug_escape(text, byte)) continue;
    if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      text += fmt::format("\\x{:02x}", byte);
    }
  }
  text += "\" }";
  return text;
}

// The session holds its own Signer, which close can destroy without touching the caller's.
ExchangeSession::ExchangeSession(WebSocketConnection socket, const Signer& signer)
    : socket_(std::move(socket)), signer_(signer) {}

// The coroutine keeps references to its arguments, not copies, so clob and signer must stay alive
// until it finishes.
asio::awaitable<Result<ExchangeSession>> ExchangeSession::connect(const ClobClient& clob, const Signer& signer) {
  WebSocketLimits limits;
  limits.max_message_size = MAX_EXCHANGE_MESSAGE_SIZE;
  Result<WebSocketConnection> socket = co_await WebSocketConnection::open(ws_url(clob.base_url), limits);
  if (!socket) co_return fail(fmt::format("cannot connect to the exchange: {}", socket.error()));
  ExchangeSession session(std::move(*socket), signer);
  Result<void> logged_in = co_await session.login();
  // A failed login drops the connection without a close frame when the session goes.
  if (!logged_in) co_return fail(std::move(logged_in.error()));
  co_return session;
}

std::string ExchangeSession::next_request_id(std::string_view kind) {
  // One counter serves all kinds, so two ids made within the same millisecond still differ within
  // the session.
  ++request_counter_;
  return fmt::format("{}-{}-{}", kind, unix_now_millis(), request_counter_);
}

asio::awaitable<Result<void>> ExchangeSession::send_json(Json value) {
  std::string text = to_compact_json(value);
  Result<void> sent = co_await socket_.send_text(std::move(text));
  if (!sent) co_return fail(fmt::format("exchange connection lost: {}", sent.error()));
  co_return sent;
}

asio::awaitable<Result<std::optional<Json>>> ExchangeSession::recv_json(Deadline deadline) {
  for (;;) {
    Result<ExchangeMessage> message = co_await recv_message(deadline);
    if (!message) co_return fail(std::move(message.error()));
    if (Json* json = std::get_if<Json>(&*message)) co_return std::optional<Json>(std::move(*json));
    // TooLarge matches neither test, so the loop waits again with the same deadline.
    if (std::holds_alternative<ws_event::TimedOut>(*message)) co_return std::optional<Json>{};
  }
}

asio::awaitable<Result<ExchangeMessage>> ExchangeSession::recv_message(Deadline deadline) {
  for (;;) {
    WebSocketEvent event = co_await socket_.receive(deadline);
    if (std::holds_alternative<ws_event::TimedOut>(event)) co_return ws_event::TimedOut{};
    if (std::holds_alternative<ws_event::TooLarge>(event)) co_return ws_event::TooLarge{};
    if (auto* text = std::get_if<ws_event::Text>(&event)) {
      // A text that is not JSON, or holds more values than any answer of the exchange, is skipped.
      Result<Json> message = parse_json(text->text, max_response_json_values);
      if (message) co_return ExchangeMessage(std::move(*message));
      continue;
    }
    co_return event_error(event);
  }
}

void ExchangeSession::close() {
  socket_.close();
  // signer() dereferences this optional, so nothing that signs may be called after close.
  signer_.reset();
}

asio::awaitable<Result<void>> ExchangeSession::login() {
  // Both waits share this one point in time: if the challenge takes 12 of the 15 seconds, 3 are
  // left for the answer.
  const Deadline deadline = std::chrono::steady_clock::now() + LOGIN_TIMEOUT;

  std::optional<Json> challenge_message;
  while (!challenge_message) {
    Result<std::optional<Json>> message = co_await recv_json(deadline);
    // The outer Result carries a lost connection; an empty optional inside it means the deadline
    // passed.
    if (!message) co_return fail(std::move(message.error()));
    if (!*message) co_return fail("no auth challenge from the exchange");
    if (string_member_is(**message, "type", "auth_challenge")) challenge_message = std::move(*message);
  }

  Result<AuthChallenge> challenge = parse_auth_challenge(*challenge_message);
  if (!challenge) co_return fail(std::move(challenge.error()));
  WebSocketAuthV1 auth;
  // The wallet logs in for itself, so account and signer are the same address.
  auth.account = signer().address();
  auth.signer = signer().address();
  auth.challenge = challenge->challenge;
  auth.issued_at = challenge->issued_at;
  auth.challenge_expiration = challenge->challenge_expiration;
  auth.session_expiration = challenge->session_expiration;
  // The domain takes its chain id and contract from the challenge, unlike cancel_domain. The
  // request below carries the two addresses and the signature but none of the challenge's values,
  // so those must be signed exactly as they were received.
  Result<std::string> signature =
      sign_ws_auth(signer(), ws_auth_domain(challenge->chain_id, challenge->verifying_contract), auth);
  if (!signature) co_return fail(std::move(signature.error()));

  Json request = Json::object();
  request["type"] = "authenticate";
  request["requestId"] = next_request_id("auth");
  request["account"] = signer().checksum_address();
  request["signer"] = signer().checksum_address();
  request["signature"] = std::move(*signature);
  Result<void> sent = co_await send_json(std::move(request));
  if (!sent) co_return sent;

  // Messages of any other type are dropped; acceptance, rejection, a lost connection or the
  // deadline ends the loop.
  for (;;) {
    Result<std::optional<Json>> answer = co_await recv_json(deadline);
    if (!answer) co_return fail(std::move(answer.error()));
    if (!*answer) co_return fail("exchange did not answer the login");
    if (string_member_is(**answer, "type", "authenticated")) co_return Result<void>{};
    if (string_member_is(**answer, "type", "auth_error")) {
      co_return fail(fmt::format("exchange rejected the login: {}", to_compact_json(**answer)));
    }
  }
}

}  // namespace zolva

/*
 * Accepts connections and answers HTTP requests for /mcp and /health on them. serve_http places a
 * connection on an executor and asks for a slot; serve_connection then starts its watchdog and
 * runs serve_requests, which loops over head, checks, body and answer. Header checks come before
 * the body is read, and a request whose body was left unread ends its connection. The connections
 * share one HostedState, while the buffer, step and slot belong to a single connection. A JSON-RPC
 * request is handed to answer_request, and its text comes back as the reply body.
 */
#include "mcp/http_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "mcp/body_memory.hpp"
#include "mcp/connection_slots.hpp"
#include "mcp/host_check.hpp"
#include "mcp/http_connection.hpp"
#include "mcp/mcp_dispatch.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/request_framing.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view text_plain = "text/plain; charset=utf-8";

// An answer before it is put on the wire. An empty `content_type` or a null `allow` leaves that
// header out, and `head_only` sends the headers of `body` without the body itself.
struct Reply {
  http::status status = http::status::ok;
  std::string_view content_type;  // always a literal
  std::string body;
  const char* allow = nullptr;
  bool head_only = false;
};

Reply text_reply(unsigned status, std::string body) {
  return Reply{static_cast<http::status>(status), text_plain, std::move(body)};
}

// Used both for an announced length that is too large and for a body that grows past the limit
// while it is read.
Reply payload_too_large() {
  return text_reply(413, fmt::format("Payload Too Large: request body exceeds {} bytes", max_request_body));
}

// Covers text that is not acceptable JSON as well as JSON that is not a JSON-RPC message; `reason`
// tells them apart.
Reply undeserializable_body(std::string_view reason) {
  return text_reply(415, fmt::format("fail to deserialize request body {}", reason));
}

// Accepts bytes 0x20 to 0x7e, so a tab or a byte from 0x80 up fails. Empty text passes; for a
// missing Accept header it is the search for the media types that refuses.
bool is_visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

// A chunked request counts as having a body even if it turns out empty, since its length is
// unknown until it is read.
bool has_body(const http::request_parser<http::string_body>& parser) {
  return parser.chunked() || parser.content_length().value_or(0) > 0;
}

// The authority of an absolute-form target (http://host:port/path), when there is one.
std::optional<std::string_view> target_authority(std::string_view target) {
  const std::size_t scheme_end = target.find("://");
  // A target starting with a slash is a plain path, even when its query contains "://".
  if (scheme_end == std::string_view::npos || target.starts_with("/")) return std::nullopt;
  const std::string_view rest = target.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The checks that come before the body is read; a refusal ends the request.
std::optional<Reply> check_mcp_request(const AllowedHosts& allowed_hosts,
                                       const http::request_parser<http::string_body>& parser) {
  // The first failing check decides the answer: host, method, Accept, Content-Type, then announced
  // length. The Host header wins over the target's authority, which is looked at only when the
  // header is absent.
  const auto& request = parser.get();
  std::optional<std::string_view> host;
  if (const auto found = request.find(http::field::host); found != request.end()) {
    host = std::string_view(found->value().data(), found->value().size());
  } else {
    host = target_authority(std::string_view(request.target().data(), request.target().size()));
  }
  if (auto refusal = check_host_against(host, allowed_hosts)) {
    return text_reply(refusal->status, std::move(refusal->body));
  }
  if (request.method() != http::verb::post) {
    Reply reply = text_reply(405, "Method Not Allowed");
    reply.allow = "POST";
    return reply;
  }
  const std::string_view accept = request[http::field::accept];
  if (!is_visible_ascii(accept) || accept.find("application/json") == std::string_view::npos ||
      accept.find("text/event-stream") == std::string_view::npos) {
    return text_reply(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
  }
  const std::string_view content_type = request[http::field::content_type];
  // A prefix match, so parameters such as a charset may follow the media type.
  if (!content_type.starts_with("application/json")) {
    return text_reply(415, "Unsupported Media Type: Content-Type must be application/json");
  }
  // Only an announced length can be judged here. A chunked body has none, counts as 0 and passes;
  // the parser's body limit stops it during the read. A length of exactly `max_request_body` is
  // accepted.
  if (parser.content_length().value_or(0) > max_request_body) {
    return payload_too_large();
  }
  return std::nullopt;
}

// Turns a complete body into a reply. `body` and the parsed value are moved along or dropped as
// soon as they are used, so the text, the JSON and the answer are not all held at once.
asio::awaitable<Reply> answer_mcp_body(std::shared_ptr<const McpServer> server, std::string body,
                                       std::size_t max_values) {
  Result<Json> value = parse_json(body, max_values);
  body = std::string();  // the text is not needed once it is read
  if (!value) co_return undeserializable_body(value.error());
  Result<JsonRpcMessage> message = decode_message(std::move(*value));
  if (!message) co_return undeserializable_body(message.error());
  // Notifications and responses get 202 with neither a content type nor a body, since JSON-RPC has
  // no answer to them.
  if (message->kind != MessageKind::request) {
    co_return Reply{http::status::accepted, {}, {}};
  }
  std::string answer = co_await answer_request(std::move(server), std::move(*message));
  co_return Reply{http::status::ok, "application/json", std::move(answer)};
}

// What every connection shares: the server, the parsed Host list, the bounds, and the counts of
// connections and of body memory.
struct HostedState {
  HostedState(std::shared_ptr<const McpServer> mcp_server, HttpServerLimits server_limits)
      : server(std::move(mcp_server)),
        allowed_hosts(parse_allowed_hosts(server->config.http_hosts)),
        limits(server_limits),
        slots(ConnectionSlots::create(server_limits.max_connections)),
        bodies(server_limits.body_memory) {}
  // Must stay declared before `allowed_hosts`: members are initialised in declaration order, and
  // that one reads the config through `server`.
  const std::shared_ptr<const McpServer> server;
  const AllowedHosts allowed_hosts;  // parsed once, not per request
  const HttpServerLimits limits;
  const std::shared_ptr<ConnectionSlots> slots;
  BodyMemory bodies;
};

// The response head, written by hand: the serializer's generality costs more than the answer.
std::string response_head(const Reply& reply, unsigned version, bool keep_alive) {
  const auto reason = http::obsolete_reason(reply.status);
  // The version is major times ten plus minor, so 11 prints as 1.1.
  std::string head = fmt::format("HTTP/{}.{} {} {}\r\n", version / 10, version % 10,
                                 static_cast<unsigned>(reply.status),
                                 std::string_view(reason.data(), reason.size()));
  if (!reply.content_type.empty()) head += fmt::format("Content-Type: {}\r\n", reply.content_type);
  if (reply.allow != nullptr) head += fmt::format("Allow: {}\r\n", reply.allow);
  // A Connection header is written only where the outcome differs from the version's default: 1.1
  // stays open unless told otherwise, 1.0 closes.
  if (version >= 11 && !keep_alive) head += "Connection: close\r\n";
  if (version < 11 && keep_alive) head += "Connection: keep-alive\r\n";
  // Counts the body even when it will not be sent: HEAD on /health announces 2, the length of
  // "ok", as GET would.
  head += fmt::format("Content-Length: {}\r\n\r\n", reply.body.size());
  return head;
}

// Writes the answer within the write bound. False when the connection cannot go on.
asio::awaitable<bool> write_reply(HttpConnection& connection, const Reply& reply, unsigned version, bool keep_alive,
                                  Clock::duration bound) {
  // The buffers only point at `response` and `reply.body`. The first lives in this coroutine's
  // frame; the caller must keep `reply` alive until the write ends.
  const std::string response = response_head(reply, version, keep_alive);
  std::array<asio::const_buffer, 2> buffers{asio::buffer(response), asio::buffer(reply.body)};
  if (reply.head_only) buffers[1] = asio::const_buffer();
  connection.begin(Step::write, bound);
  auto [write_error, written] =
      co_await asio::async_write(connection.socket, buffers, asio::as_tuple(asio::use_awaitable));
  connection.end();
  // A write cut short by the watchdog arrives here as an error too. Part of the answer may have
  // gone out, so the connection cannot be reused.
  co_return !write_error;
}

// Answers a request that ends its connection before its body (if any) was read, then lets the
// client read the answer before the socket closes.
asio::awaitable<void> refuse_and_close(std::shared_ptr<HttpConnection> connection, Reply reply, unsigned version,
                                       Clock::duration write_bound) {
  const bool written = co_await write_reply(*connection, reply, version, false, write_bound);
  // Draining serves only a client that may still read the answer, so it is skipped after a failed
  // write. The caller must leave its request loop afterwards, because the sending side is shut
  // down.
  if (written) co_await discard_unread_input(connection);
}

Reply from_refusal(HttpRefusal refusal) { return text_reply(refusal.status, std::move(refusal.body)); }

// The memory a request's body may take: its announced length, or the largest body allowed when
// it comes in chunks.
std::size_t body_reservation(const http::request_parser<http::string_body>& parser) {
  // A chunked body reserves the full 4 MiB whatever its real size, so the default 64 MiB has room
  // for sixteen of them at a time.
  if (parser.chunked()) return max_request_body;
  // The minimum is taken in 64 bits, before the cast, so a huge announced length cannot wrap to a
  // small one.
  return static_cast<std::size_t>(std::min<std::uint64_t>(parser.content_length().value_or(0), max_request_body));
}

asio::awaitable<void> serve_requests(std::shared_ptr<HttpConnection> connection, std::shared_ptr<HostedState> state) {
  tcp::socket& socket = connection->socket;
  const HttpServerLimits& limits = state->limits;
  // Lives across requests because a read may take in bytes of the next request, which must be
  // there for the next parser.
  beast::flat_buffer buffer;
  for (;;) {
    // A connection that waits keeps no more buffer than a head needs: the room a large body
    // took is given back before the wait, whatever the connection does next.
    if (buffer.capacity() > max_request_head) buffer.shrink_to_fit();
    http::request_parser<http::string_body> parser;
    parser.header_limit(max_request_head);
    // The size limit is applied after the header checks, which come first and answer 413 for an
    // announced length beyond it; the parser would otherwise fail the header read itself.
    parser.body_limit(boost::none);
    // From here until begin_request() the connection counts as waiting and may be displaced by a
    // newer one.
    connection->slot->wait_for_request();
    connection->begin(Step::head, limits.head_timeout);
    auto [read_error, read_bytes] = co_await http::async_read_header(
        socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    connection->end();
    if (read_error) {
      if (auto refusal = refusal_for_unreadable_head(read_error, parser.get())) {
        // Answered as HTTP/1.1, because the head may have failed before its version was known.
        co_await refuse_and_close(connection, from_refusal(std::move(*refusal)), 11, limits.write_timeout);
      }
      break;
    }
    if (!connection->slot->begin_request()) break;  // displaced while the head arrived

    const auto& head = parser.get();
    if (auto refusal = check_request_framing(head)) {
      co_await refuse_and_close(connection, from_refusal(std::move(*refusal)), head.version(), limits.write_timeout);
      break;
    }
    // Taken now: the body's release below leaves the parser's message empty.
    const unsigned version = head.version();
    const bool client_keeps_alive = head.keep_alive();
    // `target` and `path` point into the parser's message, so they must not be used after the body
    // is released.
    const std::string_view target(head.target().data(), head.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    Reply reply;
    // Stays false on every refusal that leaves a body on the wire; a request without a body has
    // nothing left to read.
    bool body_read = !has_body(parser);
    if (path == "/health") {
      if (head.method() == http::verb::get || head.method() == http::verb::head) {
        reply = text_reply(200, "ok");
        reply.head_only = head.method() == http::verb::head;
      } else {
        reply = text_reply(405, "Method Not Allowed");
        reply.allow = "GET, HEAD";
      }
    } else if (path == "/mcp") {
      BodyMemory::Share body_share;
      const std::size_t reservation = body_reservation(parser);
      if (auto refusal = check_mcp_request(state->allowed_hosts, parser)) {
        reply = std::move(*refusal);
      } else if (reservation > limits.small_body && !state->bodies.reserve(reservation, body_share)) {
        reply = text_reply(503, "Service Unavailable: too many request bodies in progress");
      } else {
        parser.body_limit(max_request_body);
        connection->begin(Step::body, limits.body_timeout);
        auto [body_error, body_bytes] =
            co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
        connection->end();
        // In practice a chunked body, since a longer announced length was refused above.
        if (body_error == http::error::body_limit) {
          // end() leaves `timed_out` set, so it still tells a late body from a lost client. The
          // late one gets 408; any other read error ends the loop without an answer.
          reply = payload_too_large();
        } else if (body_error && connection->timed_out == Step::body) {
          reply = text_reply(408, "Request Timeout: the request body did not arrive in time");
        } else if (body_error) {
          break;
        } else {
          body_read = true;
          std::string body = parser.release().body();
          body_share = {};  // what the body holds now is bounded by the connection count
          // No step is set while the answer is computed, so the watchdog puts no bound on how long
          // a tool runs.
          reply = co_await answer_mcp_body(state->server, std::move(body), limits.max_body_values);
        }
      }
    } else {
      reply = text_reply(404, "Not Found");
    }

    // Unread body bytes would be parsed as the next request's head, so the connection is kept only
    // when none are left.
    const bool keep_alive = client_keeps_alive && body_read;
    if (!keep_alive) {
      co_await refuse_and_close(connection, std::move(reply), version, limits.write_timeout);
      break;
    }
    const bool written = co_await write_reply(*connection, reply, version, true, limits.write_timeout);
    if (!written) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> serve_connection(std::shared_ptr<HttpConnection> connection, std::shared_ptr<HostedState> state) {
  const HttpServerLimits& limits = state->limits;
  // The smallest bound, 30 s with the defaults, as watch_deadlines requires of its tick.
  const Clock::duration tick = std::min({limits.head_timeout, limits.body_timeout, limits.write_timeout});
  asio::co_spawn(connection->socket.get_executor(), watch_deadlines(connection, tick), asio::detached);
  co_await serve_requests(connection, state);
  // The watchdog holds its own reference to the connection. Setting `closed` and then waking it
  // lets it finish now, not at its next tick.
  connection->closed = true;
  connection->watchdog.cancel();
  boost::system::error_code ignored;
  connection->socket.close(ignored);
  // Given back after the socket is closed, so a freed slot does not stand for a socket that is
  // still open.
  connection->slot.reset();
}

// At the cap with every connection busy: a short answer if the socket takes it at once, then
// the close.
void refuse_connection(tcp::socket& socket) {
  // A complete response kept as one literal; Content-Length must match the last line, which is 41
  // characters.
  static constexpr std::string_view busy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Connection: close\r\nContent-Length: 41\r\n\r\n"
      "Service Unavailable: too many connections";
  boost::system::error_code ignored;
  // This runs in the accept loop, so a blocking write to a slow client would hold up new
  // connections.
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(busy), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

// Errors that concern a single client that went away. Accepting goes on at once after these.
bool is_transient_accept_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
         ec == asio::error::connection_aborted;
}

}  // namespace

asio::awaitable<void> serve_http(std::shared_ptr<const McpServer> server, tcp::acceptor acceptor,
                                 ExecutorPool executors, HttpServerLimits limits) {
  const auto executor = co_await asio::this_coro::executor;
  const auto state = std::make_shared<HostedState>(std::move(server), limits);
  asio::steady_timer pause(executor);
  for (;;) {
    // A connection and its watchdog stay on one single-threaded context.
    auto [ec, socket] = co_await acceptor.async_accept(executors.next(),
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!is_transient_accept_error(ec)) {
        // Other failures, such as running out of descriptors, would likely repeat at once; the
        // pause keeps the loop from spinning.
        pause.expires_after(1s);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    boost::system::error_code ignored;
    // Answers go out without waiting to be merged with later data.
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<HttpConnection>(std::move(socket));
    // The callback lets a later admission displace this connection. A null slot means there was no
    // room, and the socket is refused here.
    connection->slot = state->slots->admit(displacement_of(connection));
    if (!connection->slot) {
      refuse_connection(connection->socket);
      continue;
    }
    // Copied first: argument evaluation order is unspecified, so reading it in the call below
    // could meet an already moved, null `connection`.
    const auto connection_executor = connection->socket.get_executor();
    asio::co_spawn(connection_executor, serve_connection(std::move(connection), state), asio::detached);
  }
}

}  // namespace zolva

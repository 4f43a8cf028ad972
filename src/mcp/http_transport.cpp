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

#include <array>
#include <chrono>

#include "mcp/host_check.hpp"
#include "mcp/mcp_dispatch.hpp"
#include "mcp/mcp_server.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto idle_timeout = 60s;
constexpr auto linger_timeout = 2s;
constexpr std::string_view text_plain = "text/plain; charset=utf-8";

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

Reply payload_too_large() {
  return text_reply(413, fmt::format("Payload Too Large: request body exceeds {} bytes", max_request_body));
}

Reply undeserializable_body(std::string_view reason) {
  return text_reply(415, fmt::format("fail to deserialize request body {}", reason));
}

bool is_visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

bool has_body(const http::request_parser<http::string_body>& parser) {
  return parser.chunked() || parser.content_length().value_or(0) > 0;
}

// The authority of an absolute-form target (http://host:port/path), when there is one.
std::optional<std::string_view> target_authority(std::string_view target) {
  const std::size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos || target.starts_with("/")) return std::nullopt;
  const std::string_view rest = target.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The checks that come before the body is read; a refusal ends the request.
std::optional<Reply> check_mcp_request(const AllowedHosts& allowed_hosts,
                                       const http::request_parser<http::string_body>& parser) {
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
  if (!content_type.starts_with("application/json")) {
    return text_reply(415, "Unsupported Media Type: Content-Type must be application/json");
  }
  if (parser.content_length().value_or(0) > max_request_body) {
    return payload_too_large();
  }
  return std::nullopt;
}

asio::awaitable<Reply> answer_mcp_body(std::shared_ptr<const McpServer> server, std::string_view body) {
  Result<Json> value = parse_json(body);
  if (!value) co_return undeserializable_body(value.error());
  Result<JsonRpcMessage> message = decode_message(std::move(*value));
  if (!message) co_return undeserializable_body(message.error());
  if (message->kind != MessageKind::request) {
    co_return Reply{http::status::accepted, {}, {}};
  }
  std::string answer = co_await answer_request(std::move(server), std::move(*message));
  co_return Reply{http::status::ok, "application/json", std::move(answer)};
}

// What the connection and its idle watchdog share; both run on the connection's context.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), watchdog(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer watchdog;
  std::uint64_t requests = 0;  // requests begun so far
  bool waiting = false;        // waiting for a request (its head or its body)
  bool closed = false;
};

// Closes a connection that has waited a whole period without a new request. One timer per
// period, rather than one per request, keeps the timer queue out of the request path.
asio::awaitable<void> close_when_idle(std::shared_ptr<Connection> connection) {
  std::uint64_t seen = connection->requests;
  while (!connection->closed) {
    connection->watchdog.expires_after(idle_timeout);
    co_await connection->watchdog.async_wait(asio::as_tuple(asio::use_awaitable));
    if (connection->closed) break;
    if (connection->waiting && connection->requests == seen) {
      boost::system::error_code ignored;
      connection->socket.close(ignored);
      break;
    }
    seen = connection->requests;
  }
}

// After an answer that refused a request before its body was read: reads and drops what the
// client is still sending (for a bounded time and amount), so that closing the socket does not
// reset the connection before the client has read the answer.
asio::awaitable<void> discard_unread_body(std::shared_ptr<Connection> connection) {
  constexpr std::size_t max_discarded = 16 * 1024 * 1024;
  boost::system::error_code ignored;
  connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer deadline(connection->socket.get_executor(), linger_timeout);
  deadline.async_wait([connection](boost::system::error_code ec) {
    if (!ec) connection->socket.close(ec);
  });
  std::array<char, 16384> sink;
  std::size_t discarded = 0;
  while (discarded < max_discarded) {
    auto [ec, n] = co_await connection->socket.async_read_some(asio::buffer(sink),
                                                              asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    discarded += n;
  }
  deadline.cancel();
}

// The response head, written by hand: the serializer's generality costs more than the answer.
std::string response_head(const Reply& reply, unsigned version, bool keep_alive) {
  const auto reason = http::obsolete_reason(reply.status);
  std::string head = fmt::format("HTTP/{}.{} {} {}\r\n", version / 10, version % 10,
                                 static_cast<unsigned>(reply.status),
                                 std::string_view(reason.data(), reason.size()));
  if (!reply.content_type.empty()) head += fmt::format("Content-Type: {}\r\n", reply.content_type);
  if (reply.allow != nullptr) head += fmt::format("Allow: {}\r\n", reply.allow);
  if (version >= 11 && !keep_alive) head += "Connection: close\r\n";
  if (version < 11 && keep_alive) head += "Connection: keep-alive\r\n";
  head += fmt::format("Content-Length: {}\r\n\r\n", reply.body.size());
  return head;
}

asio::awaitable<void> serve_requests(std::shared_ptr<Connection> connection,
                                     std::shared_ptr<const McpServer> server,
                                     std::shared_ptr<const AllowedHosts> allowed_hosts) {
  tcp::socket& socket = connection->socket;
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    // The size limit is applied after the header checks, which come first and answer 413 for an
    // announced length beyond it; the parser would otherwise fail the header read itself.
    parser.body_limit(boost::none);
    connection->waiting = true;
    auto [read_error, read_bytes] = co_await http::async_read_header(
        socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    connection->waiting = false;
    ++connection->requests;
    if (read_error) break;

    const auto& head = parser.get();
    const std::string_view target(head.target().data(), head.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    Reply reply;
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
      if (auto refusal = check_mcp_request(*allowed_hosts, parser)) {
        reply = std::move(*refusal);
      } else {
        parser.body_limit(max_request_body);
        connection->waiting = true;
        auto [body_error, body_bytes] =
            co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
        connection->waiting = false;
        ++connection->requests;
        if (body_error == http::error::body_limit) {
          reply = payload_too_large();
        } else if (body_error) {
          break;
        } else {
          body_read = true;
          reply = co_await answer_mcp_body(server, parser.get().body());
        }
      }
    } else {
      reply = text_reply(404, "Not Found");
    }

    const bool keep_alive = head.keep_alive() && body_read;
    const std::string response = response_head(reply, head.version(), keep_alive);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(response), asio::buffer(reply.body)};
    if (reply.head_only) buffers[1] = asio::const_buffer();
    auto [write_error, written] =
        co_await asio::async_write(socket, buffers, asio::as_tuple(asio::use_awaitable));
    if (write_error) break;
    if (!keep_alive) {
      if (!body_read) co_await discard_unread_body(connection);
      break;
    }
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const McpServer> server,
                                       std::shared_ptr<const AllowedHosts> allowed_hosts) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  asio::co_spawn(connection->socket.get_executor(), close_when_idle(connection), asio::detached);
  co_await serve_requests(connection, std::move(server), std::move(allowed_hosts));
  connection->closed = true;
  connection->watchdog.cancel();
}

bool is_transient_accept_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
         ec == asio::error::connection_aborted;
}

}  // namespace

asio::awaitable<void> serve_http(std::shared_ptr<const McpServer> server, tcp::acceptor acceptor,
                                 ExecutorPool executors) {
  const auto executor = co_await asio::this_coro::executor;
  // The allowed Host list is parsed here once, not per request.
  const auto allowed_hosts =
      std::make_shared<const AllowedHosts>(parse_allowed_hosts(server->config.http_hosts));
  asio::steady_timer pause(executor);
  for (;;) {
    // A connection and its idle watchdog stay on one single-threaded context.
    auto [ec, socket] = co_await acceptor.async_accept(executors.next(),
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!is_transient_accept_error(ec)) {
        pause.expires_after(1s);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto connection_executor = socket.get_executor();
    asio::co_spawn(connection_executor, serve_connection(std::move(socket), server, allowed_hosts),
                   asio::detached);
  }
}

}  // namespace zolva

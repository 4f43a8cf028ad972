/*
 * Serves HTTP with coroutines: an accept loop starts one per socket, and that one answers its
 * requests in turn until an error, a timeout or a reply that can't keep the connection open.
 * /health has a fixed answer, while /mcp checks the header, then reads the body, decodes a
 * JSON-RPC message and passes requests to answer_request. Each route fills a Reply, which the end
 * of the loop turns into the response. The connections share one const McpServer through a
 * shared_ptr.
 */
#include "main/http_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include <chrono>

#include "main/host_check.hpp"
#include "main/mcp_dispatch.hpp"
#include "main/mcp_server.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto idle_timeout = 60s;
constexpr std::string_view text_plain = "text/plain; charset=utf-8";

// What a route decided, before it becomes a Beast response. An empty `content_type` or a null
// `allow` leaves that header out. `allow` is not owned, so it must point at text that outlives the
// reply, such as a literal.
struct Reply {
  http::status status = http::status::ok;
  std::string content_type;
  std::string body;
  const char* allow = nullptr;
  bool head_only = false;
  bool close = false;
};

// Takes the status as a number, the form in which HttpRefusal carries it.
Reply text_reply(unsigned status, std::string body) {
  return Reply{static_cast<http::status>(status), std::string(text_plain), std::move(body)};
}

// Spaces and empty text pass; tabs, DEL and bytes above ASCII do not.
bool is_visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

// Goes by the header alone, so it can be asked before the body is read. A chunked body has no
// length yet and counts as present even if it proves empty.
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
std::optional<Reply> check_mcp_request(const McpServer& server,
                                       const http::request_parser<http::string_body>& parser) {
  const auto& request = parser.get();
  std::optional<std::string_view> host;
  if (const auto found = request.find(http::field::host); found != request.end()) {
    host = std::string_view(found->value().data(), found->value().size());
  } else {
    host = target_authority(std::string_view(request.target().data(), request.target().size()));
  }
  // The Host check comes first, so a request with several faults gets this refusal rather than a
  // 405, 406 or 415.
  if (auto refusal = check_host(host, server.config.http_hosts)) {
    return text_reply(refusal->status, std::move(refusal->body));
  }
  if (request.method() != http::verb::post) {
    Reply reply = text_reply(405, "Method Not Allowed");
    reply.allow = "POST";
    return reply;
  }
  // A missing Accept header reads as empty text, which then fails the searches below and gives
  // 406.
  const std::string_view accept = request[http::field::accept];
  if (!is_visible_ascii(accept) || accept.find("application/json") == std::string_view::npos ||
      accept.find("text/event-stream") == std::string_view::npos) {
    return text_reply(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
  }
  const std::string_view content_type = request[http::field::content_type];
  if (!content_type.starts_with("application/json")) {
    return text_reply(415, "Unsupported Media Type: Content-Type must be application/json");
  }
  // Catches only an announced length. A chunked body counts as 0 here and is stopped by the
  // parser's limit while it is read.
  if (parser.content_length().value_or(0) > max_request_body) {
    return text_reply(413, fmt::format("Payload Too Large: request body exceeds {} bytes", max_request_body));
  }
  return std::nullopt;
}

// `body` is a view of the string inside the caller's parser, so the caller must keep that parser
// alive until this coroutine finishes.
asio::awaitable<Reply> answer_mcp_body(std::shared_ptr<const McpServer> server, std::string_view body) {
  Result<Json> value = parse_json(body);
  if (!value) co_return text_reply(415, fmt::format("fail to deserialize request body {}", value.error()));
  Result<JsonRpcMessage> message = decode_message(std::move(*value));
  if (!message) co_return text_reply(415, fmt::format("fail to deserialize request body {}", message.error()));
  // Only requests have an answer; other messages get a 202 with no body and no content type.
  if (message->kind != MessageKind::request) {
    co_return Reply{http::status::accepted, {}, {}};
  }
  // Copied because the message is moved into answer_request, and the handler below still needs the
  // id.
  const Json id = message->id;
  std::string answer;
  try {
    answer = co_await answer_request(std::move(server), std::move(*message), {});
  } catch (const std::exception&) {
    answer = error_response(id, -32603, "Internal error");
  }
  co_return Reply{http::status::ok, "application/json", std::move(answer)};
}

asio::awaitable<void> serve_connection(beast::tcp_stream stream, std::shared_ptr<const McpServer> server) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    // The size limit is applied after the header checks, which come first and answer 413 for an
    // announced length beyond it; the parser would otherwise fail the header read itself.
    parser.body_limit(boost::none);
    // Set once per pass, so the wait for a header, the body read and the write share this one
    // deadline.
    stream.expires_after(idle_timeout);
    auto [read_error, read_bytes] = co_await http::async_read_header(
        stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    // A closed connection, a timeout or a header over 64 KiB ends the loop without a reply.
    if (read_error) break;

    const auto& head = parser.get();
    const std::string_view target(head.target().data(), head.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    Reply reply;
    // True from the start when there is no body to read; otherwise only a complete read sets it.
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
      if (auto refusal = check_mcp_request(*server, parser)) {
        reply = std::move(*refusal);
      } else {
        // Must be set before the body is read, since the limit was lifted for the header.
        parser.body_limit(max_request_body);
        auto [body_error, body_bytes] =
            co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (body_error == http::error::body_limit) {
          reply = text_reply(413, fmt::format("Payload Too Large: request body exceeds {} bytes", max_request_body));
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

    http::response<http::string_body> response(reply.status, head.version());
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    if (reply.allow != nullptr) response.set(http::field::allow, reply.allow);
    // Unread body bytes would be parsed as the start of the next request, so a refusal that leaves
    // a body behind closes the connection.
    const bool keep_alive = head.keep_alive() && body_read && !reply.close;
    response.keep_alive(keep_alive);
    // Taken before the body is moved out. A HEAD on /health thus announces the 2 bytes of "ok"
    // without sending them.
    response.content_length(reply.body.size());
    if (!reply.head_only) response.body() = std::move(reply.body);
    http::response_serializer<http::string_body> serializer(response);
    // Makes the serializer stop after the header, which is all that a HEAD reply sends.
    if (reply.head_only) serializer.split(true);
    beast::error_code write_error;
    if (reply.head_only) {
      std::tie(write_error, std::ignore) = co_await http::async_write_header(
          stream, serializer, asio::as_tuple(asio::use_awaitable));
    } else {
      std::tie(write_error, std::ignore) =
          co_await http::async_write(stream, serializer, asio::as_tuple(asio::use_awaitable));
    }
    if (write_error || !keep_alive) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// These errors concern the one connection being accepted, not the acceptor, so the loop can try
// again at once.
bool is_transient_accept_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
         ec == asio::error::connection_aborted;
}

}  // namespace

asio::awaitable<void> serve_http(std::shared_ptr<const McpServer> server, tcp::acceptor acceptor) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!is_transient_accept_error(ec)) {
        // Other errors, such as running out of file descriptors, tend to last, and without a pause
        // the loop would spin on them.
        pause.expires_after(1s);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(executor, serve_connection(beast::tcp_stream(std::move(socket)), server),
                   asio::detached);
  }
}

}  // namespace zolva

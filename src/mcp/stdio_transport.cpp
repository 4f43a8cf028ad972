/*
 * Runs one MCP session over standard input and output. A reader thread feeds lines into a channel,
 * next_message turns each into a message, a refusal or the end, and the session handles them in
 * two phases. The handshake answers strictly in order until initialize is done; after that each
 * request becomes its own coroutine on the pool, so answers may be written in a different order
 * from the requests. The shared writer keeps those answers whole, and a counter holds the session
 * open until they are finished.
 */
#include "mcp/stdio_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "mcp/mcp_dispatch.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/stdio_lines.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Counts lines, not bytes. When this many are waiting, the reader thread pauses in deliver until
// the session takes one.
constexpr std::size_t channel_capacity = 256;

// A received line: a message to act on, or the answer that refuses it.
struct ReadLine {
  // next_message sets exactly one of the three: message, refusal or end. Callers test end and
  // refusal first, and only then dereference message.
  std::optional<JsonRpcMessage> message;
  std::optional<std::string> refusal;
  bool end = false;
};

asio::awaitable<ReadLine> next_message(LineChannel& channel) {
  for (;;) {
    auto [ec, line] = co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
    // The text of an overlong line was dropped by the reader, so no id can be recovered and the
    // refusal carries a null one. The session goes on with the next line.
    if (ec == asio::error::message_size) {
      co_return ReadLine{std::nullopt,
                         error_response(nullptr, parse_error_code, "Parse error: line too long"),
                         false};
    }
    // Any other error counts as the end of input, eof included.
    if (ec) co_return ReadLine{std::nullopt, std::nullopt, true};
    // Blank lines are skipped without an answer.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Result<Json> value = parse_json(line, max_message_values);
    if (!value) {
      co_return ReadLine{std::nullopt,
                         error_response(nullptr, parse_error_code, "Parse error: " + value.error()),
                         false};
    }
    // The id is copied before decode_message takes the value, so that a refusal can still name the
    // request it belongs to.
    Json id = value->is_object() && value->contains("id") ? (*value)["id"] : Json();
    Result<JsonRpcMessage> message = decode_message(std::move(*value));
    if (!message) {
      // Only a string or a number is echoed. A line with "id": {} is answered with a null id, like
      // one that has no id.
      if (!id.is_string() && !id.is_number()) id = nullptr;
      co_return ReadLine{std::nullopt,
                         error_response(id, invalid_request_code,
                                        "Invalid Request: " + message.error()),
                         false};
    }
    co_return ReadLine{std::move(*message), std::nullopt, false};
  }
}

std::string message_text(const JsonRpcMessage& message) {
  Json value = Json::object();
  value["jsonrpc"] = "2.0";
  value["id"] = message.id;
  value["method"] = message.method;
  // Null params are left out, so the error text shows no params member for them.
  if (!message.params.is_null()) value["params"] = message.params;
  return to_compact_json(value);
}

// Waits for initialize, answering what may come before it.
asio::awaitable<std::expected<void, ErrorChain>> handshake(
    const std::shared_ptr<const McpServer>& server, LineChannel& channel, LineWriter& writer) {
  for (;;) {
    ReadLine read = co_await next_message(channel);
    if (read.end) co_return std::unexpected(ErrorChain{"connection closed: initialize request", {}});
    if (read.refusal) {
      (void)writer.write_line(*read.refusal);
      continue;
    }
    JsonRpcMessage& message = *read.message;
    // Only requests get an answer; other kinds of message are dropped, both here and after the
    // handshake.
    if (message.kind != MessageKind::request) continue;
    if (message.method == "initialize") {
      const std::string answer = answer_initialize(*server, message);
      // Without this answer the client cannot proceed, so a failed write ends the session.
      if (std::string error = writer.write_line(answer); !error.empty()) {
        co_return std::unexpected(ErrorChain{
            fmt::format("Send message error {}, when sending initialize response", error), {}});
      }
      co_return std::expected<void, ErrorChain>{};
    }
    // An early request outside the allowed set fails the whole handshake instead of getting a
    // JSON-RPC error.
    if (!allowed_before_initialize(message)) {
      co_return std::unexpected(ErrorChain{
          fmt::format("expect initialized request, but received: {}", message_text(message)), {}});
    }
    // Answered in order: nothing else runs before the handshake is complete.
    const std::string answer = co_await answer_request(server, std::move(message));
    (void)writer.write_line(answer);
  }
}

// The parameters are taken by value because the coroutine outlives the loop pass that spawns it;
// its frame then owns the request and shares the server and the writer.
asio::awaitable<void> answer_one(std::shared_ptr<const McpServer> server, JsonRpcMessage request,
                                 std::shared_ptr<LineWriter> writer) {
  const std::string answer = co_await answer_request(std::move(server), std::move(request));
  (void)writer->write_line(answer);
}

}  // namespace

asio::awaitable<std::expected<void, ErrorChain>> serve_stdio(std::shared_ptr<const McpServer> server,
                                                             ExecutorPool executors) {
  const auto executor = co_await asio::this_coro::executor;
  auto feed = std::make_shared<LineFeed>(executor, channel_capacity);
  // The pointer is valid until feed->stop(), so no path may receive from the channel after that
  // call.
  LineChannel* channel = &feed->channel();
  auto writer = std::make_shared<LineWriter>(STDOUT_FILENO);
  start_line_reader(STDIN_FILENO, feed);

  auto handshake_done = co_await handshake(server, *channel, *writer);
  if (!handshake_done) {
    feed->stop();
    co_return std::unexpected(std::move(handshake_done.error()));
  }

  // Shared with the completion handlers, which run on the pool's executors, hence atomic and
  // reference-counted.
  auto running = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    ReadLine read = co_await next_message(*channel);
    if (read.end) {
      feed->stop();
      break;
    }
    if (read.refusal) {
      (void)writer->write_line(*read.refusal);
      continue;
    }
    if (read.message->kind != MessageKind::request) continue;
    // Counted before the spawn: if the coroutine did this itself, the input could end before it
    // started, and the wait below would see zero and close the session too early.
    running->fetch_add(1);
    // The completion handler also runs when the coroutine ends with an exception, so the count
    // goes down either way.
    asio::co_spawn(executors.next(), answer_one(server, std::move(*read.message), writer),
                   [running](std::exception_ptr) { running->fetch_sub(1); });
  }

  // Requests still running when the input ends are answered before the session closes.
  asio::steady_timer timer(executor);
  // Polling with a timer suspends this coroutine between checks and leaves its executor free for
  // requests that run there. The count can only fall now, since nothing is spawned any more.
  while (running->load() != 0) {
    timer.expires_after(2ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return std::expected<void, ErrorChain>{};
}

}  // namespace zolva

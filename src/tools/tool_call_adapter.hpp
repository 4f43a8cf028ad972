// Call adapters: the route call operation of each tool, made from its handler.
//
// For a handler that takes a parameter record, the adapter decodes the arguments first; a
// refusal completes the call with the error text "failed to deserialize parameters: ..." and the
// handler never starts. A handler without a record gets no arguments: they are dropped unread.
// The handler's answer or error text becomes the outcome unchanged, unless it is longer than
// max_answer_size: every outcome is held to that bound here, in one place. (JSON answers are
// written through answer_json, which refuses one too large before writing it.)
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.hpp"
#include "json/json.hpp"
#include "mcp/tool_router.hpp"
#include "tools/handlers.hpp"
#include "tools/param_decoding.hpp"
#include "tools/tool_args.hpp"

namespace zolva {

// The parameter record a handler takes (void when it takes none).
template <class Handler>
struct HandlerRecord;
template <>
struct HandlerRecord<tools::ToolAnswer (*)(const McpServer&)> {
  using type = void;
};
template <class Record>
struct HandlerRecord<tools::ToolAnswer (*)(const McpServer&, Record)> {
  using type = Record;
};

template <auto Handler>
using HandlerRecordOf = typename HandlerRecord<decltype(Handler)>::type;

[[nodiscard]] inline ToolOutcome tool_outcome(Result<std::string> answer) {
  ToolOutcome outcome =
      answer ? ToolOutcome{std::move(*answer), false} : ToolOutcome{std::move(answer.error()), true};
  if (outcome.text.size() > tools::max_answer_size) {
    outcome = ToolOutcome{tools::answer_too_large_message(), true};
  }
  return outcome;
}

// Use `&call_adapter<&tools::get_market>` as a route's `ToolCallOperation`.
template <auto Handler>
boost::asio::awaitable<ToolOutcome> call_adapter(std::shared_ptr<const McpServer> server,
                                                 std::optional<Json> arguments) {
  using Record = HandlerRecordOf<Handler>;
  if constexpr (std::is_void_v<Record>) {
    arguments.reset();
    Result<std::string> answer = co_await Handler(*server);
    co_return tool_outcome(std::move(answer));
  } else {
    Result<Record> record = parse_params<Record>(std::move(arguments));
    if (!record) {
      ToolOutcome refusal = tool_outcome(fail(std::move(record.error())));
      co_return refusal;
    }
    Result<std::string> answer = co_await Handler(*server, std::move(*record));
    co_return tool_outcome(std::move(answer));
  }
}

}  // namespace zolva

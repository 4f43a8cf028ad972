/*
 * Drives tool handlers through call_adapter and checks the resulting ToolOutcome: decoded
 * arguments reach the handler, undecodable ones are refused before it, and texts pass unchanged up
 * to the size bound. The small handlers defined first either echo their record or produce a known
 * text. The fixture's run() carries one operation to its end on an io_context of its own, so a
 * test reads like a series of plain calls. The last test takes its operations from the real router
 * instead.
 */
#include "tools/tool_call_adapter.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "mcp/mcp_server.hpp"
#include "tools/tool_catalogue.hpp"

namespace zolva {
namespace {

// Handlers that show in their answer what reached them.
tools::ToolAnswer echo_order_book(const McpServer&, OrderBookParams params) {
  co_return "market=[" + params.market + "] outcome=" + params.outcome.value_or("<none>");
}

// TopTradersParams can be decoded from absent arguments, which is why the test below may call this
// with nullopt.
tools::ToolAnswer empty_answer(const McpServer&, TopTradersParams) { co_return std::string(); }

tools::ToolAnswer failing_with_raw_text(const McpServer&, AutoRedeemParams params) {
  // Outer spaces, quotation marks and line breaks would reveal any trimming or escaping on the way
  // out.
  co_return fail(params.enabled ? " on: \"quoted\"\n\ttrailing " : "off");
}

tools::ToolAnswer parameterless_answer(const McpServer&) { co_return std::string("ran\n"); }

tools::ToolAnswer parameterless_failure(const McpServer&) { co_return fail("  spaced error  "); }

// Texts of 32 MiB and one byte more, as answers and as errors.
tools::ToolAnswer sized_answer(const McpServer&, AutoRedeemParams params) {
  // `enabled` selects the side of the bound: false gives exactly max_answer_size bytes, true one
  // more.
  co_return std::string(tools::max_answer_size + (params.enabled ? 1 : 0), 'a');
}

tools::ToolAnswer sized_error(const McpServer&, AutoRedeemParams params) {
  co_return fail(std::string(tools::max_answer_size + (params.enabled ? 1 : 0), 'e'));
}

class ToolCallAdapterTest : public ::testing::Test {
 protected:
  // Runs the operation to completion on the calling thread: io.run() returns once no work is left,
  // and by then the completion handler has filled `outcome`.
  ToolOutcome run(ToolCallOperation operation, std::optional<Json> arguments) {
    boost::asio::io_context io;
    std::optional<ToolOutcome> outcome;
    boost::asio::co_spawn(io, operation(server, std::move(arguments)),
                          [&](std::exception_ptr failure, ToolOutcome result) {
                            // Rethrowing here lets an exception from the coroutine escape through
                            // io.run() into the test, where GoogleTest reports it.
                            if (failure) std::rethrow_exception(failure);
                            outcome = std::move(result);
                          });
    io.run();
    // If the operation never completed, `outcome` is still empty; the check records that, and the
    // caller goes on with a default ToolOutcome.
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(ToolOutcome{});
  }

  std::shared_ptr<const McpServer> server = std::make_shared<const McpServer>();
};

TEST_F(ToolCallAdapterTest, DecodedRecordReachesTheHandler) {
  const ToolOutcome outcome =
      run(&call_adapter<&echo_order_book>, Json::parse(R"({"market":" 0xAB ","outcome":"UP"})"));
  // The adapter neither trims nor lower-cases: normalizing " 0xAB " and "UP" is left to the
  // handler.
  EXPECT_EQ(outcome.text, "market=[ 0xAB ] outcome=UP");
  EXPECT_FALSE(outcome.is_error);
}

TEST_F(ToolCallAdapterTest, RefusalCompletesWithoutTheHandler) {
  // Absent arguments, a JSON null and an empty object are all treated as a record without fields,
  // so they give the same refusal.
  for (std::optional<Json> arguments :
       {std::optional<Json>(), std::optional<Json>(Json()), std::optional<Json>(Json::object())}) {
    const ToolOutcome outcome = run(&call_adapter<&echo_order_book>, std::move(arguments));
    EXPECT_EQ(outcome.text, "failed to deserialize parameters: missing field `market`");
    EXPECT_TRUE(outcome.is_error);
  }
  // An optional field of the wrong type is refused, not taken as absent.
  const ToolOutcome bad = run(&call_adapter<&echo_order_book>,
                              Json::parse(R"({"market":"m","outcome":["up"]})"));
  EXPECT_EQ(bad.text, "failed to deserialize parameters: invalid type: sequence, expected a string");
  EXPECT_TRUE(bad.is_error);
}

TEST_F(ToolCallAdapterTest, TextsPassThroughUnchanged) {
  const ToolOutcome empty = run(&call_adapter<&empty_answer>, std::nullopt);
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.is_error);

  const ToolOutcome error = run(&call_adapter<&failing_with_raw_text>,
                                Json::parse(R"({"enabled":true})"));
  EXPECT_EQ(error.text, " on: \"quoted\"\n\ttrailing ");
  EXPECT_TRUE(error.is_error);
}

TEST_F(ToolCallAdapterTest, EveryTextIsHeldToThirtyTwoMiB) {
  const ToolOutcome fits = run(&call_adapter<&sized_answer>, Json::parse(R"({"enabled":false})"));
  EXPECT_EQ(fits.text.size(), tools::max_answer_size);
  EXPECT_FALSE(fits.is_error);
  const ToolOutcome error_fits = run(&call_adapter<&sized_error>, Json::parse(R"({"enabled":false})"));
  EXPECT_EQ(error_fits.text.size(), tools::max_answer_size);
  EXPECT_TRUE(error_fits.is_error);

  // An oversized answer turns into an error, and an oversized error loses its own text; both end
  // in the same fixed message.
  for (const ToolCallOperation operation : {&call_adapter<&sized_answer>, &call_adapter<&sized_error>}) {
    const ToolOutcome over = run(operation, Json::parse(R"({"enabled":true})"));
    EXPECT_EQ(over.text, "the answer is larger than 32 MiB");
    EXPECT_TRUE(over.is_error);
  }
}

TEST_F(ToolCallAdapterTest, ToolsWithoutARecordIgnoreTheirArguments) {
  for (std::optional<Json> arguments :
       {std::optional<Json>(), std::optional<Json>(Json()), std::optional<Json>(Json::object()),
        std::optional<Json>(Json::parse(R"({"market":null,"limit":-1,"x":{"y":[1.5]}})"))}) {
    // `arguments` is copied here, not moved, because the second call needs it too. The last set
    // holds wrong types and unknown fields, which would matter only if something decoded them.
    const ToolOutcome answer = run(&call_adapter<&parameterless_answer>, arguments);
    EXPECT_EQ(answer.text, "ran\n");
    EXPECT_FALSE(answer.is_error);
    const ToolOutcome failure = run(&call_adapter<&parameterless_failure>, arguments);
    EXPECT_EQ(failure.text, "  spaced error  ");
    EXPECT_TRUE(failure.is_error);
  }
}

// The catalogue's own routes refuse undecodable arguments before their handler could run.
TEST_F(ToolCallAdapterTest, CatalogueRoutesRefuseMissingRequiredFields) {
  Result<ToolRouter> router = build_tool_router();
  ASSERT_TRUE(router.has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"get_market", "failed to deserialize parameters: missing field `market`"},
      {"get_order_book", "failed to deserialize parameters: missing field `market`"},
      {"close_position", "failed to deserialize parameters: missing field `market`"},
      {"redeem", "failed to deserialize parameters: missing field `market`"},
      {"place_order", "failed to deserialize parameters: missing field `market`"},
      {"set_auto_redeem", "failed to deserialize parameters: missing field `enabled`"},
  };
  for (const auto& [name, message] : cases) {
    // ASSERT stops the test when a name is not registered, since the pointer is dereferenced next.
    const ToolRoute* route = router->find(name);
    ASSERT_NE(route, nullptr) << name;
    const ToolOutcome outcome = run(route->call, std::nullopt);
    EXPECT_EQ(outcome.text, message) << name;
    EXPECT_TRUE(outcome.is_error) << name;
  }
  // The JSON parser keeps the later of two members with the same name, so "x" is gone before
  // decoding and the message speaks of 2.5.
  const ToolOutcome typed = run(router->find("list_trades")->call,
                                Json::parse(R"({"limit":"x","limit":2.5})"));
  EXPECT_EQ(typed.text,
            "failed to deserialize parameters: invalid type: floating point `2.5`, expected u32");
}

}  // namespace
}  // namespace zolva

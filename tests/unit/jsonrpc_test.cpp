/*
 * Feeds JSON-RPC 2.0 messages through decode_message and checks how each is sorted into request,
 * notification or response, or refused with an error text. The kind follows from which members are
 * present: id and method make a request, method alone a notification, id with result or error a
 * response. The last test covers the other direction, building answers as text and parsing them
 * back.
 */
#include <gtest/gtest.h>

#include <string>

#include "mcp/jsonrpc.hpp"

namespace zolva {
namespace {

// Json::parse throws on malformed text, so each literal must be valid JSON; what these tests vary
// is the shape of the message.
Result<JsonRpcMessage> decode(const char* text) { return decode_message(Json::parse(text)); }

TEST(DecodeMessage, Request) {
  const auto message =
      decode(R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"c"}})");
  ASSERT_TRUE(message.has_value()) << message.error();
  EXPECT_EQ(message->kind, MessageKind::request);
  EXPECT_EQ(message->id, Json(7));
  EXPECT_EQ(message->method, "tools/list");
  EXPECT_EQ(message->params, (Json{{"cursor", "c"}}));
}

TEST(DecodeMessage, RequestIdsKeepTheirType) {
  const auto text_id = decode(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})");
  ASSERT_TRUE(text_id.has_value()) << text_id.error();
  EXPECT_EQ(text_id->kind, MessageKind::request);
  EXPECT_EQ(text_id->id, Json("abc"));
  // Missing params are no error and show up as null.
  EXPECT_TRUE(text_id->params.is_null());

  // "1" and 1 are different ids
  const auto number_text_id = decode(R"({"jsonrpc":"2.0","id":"1","method":"ping"})");
  ASSERT_TRUE(number_text_id.has_value());
  EXPECT_TRUE(number_text_id->id.is_string());

  const auto negative_id = decode(R"({"jsonrpc":"2.0","id":-3,"method":"ping"})");
  ASSERT_TRUE(negative_id.has_value());
  EXPECT_EQ(negative_id->id, Json(-3));

  // Zero is an id like any other: a check for a truthy id would turn this request into a
  // notification.
  const auto zero_id = decode(R"({"jsonrpc":"2.0","id":0,"method":"ping"})");
  ASSERT_TRUE(zero_id.has_value());
  EXPECT_EQ(zero_id->kind, MessageKind::request);
}

TEST(DecodeMessage, Notification) {
  const auto message = decode(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  ASSERT_TRUE(message.has_value()) << message.error();
  EXPECT_EQ(message->kind, MessageKind::notification);
  EXPECT_EQ(message->method, "notifications/initialized");
  EXPECT_TRUE(message->params.is_null());

  const auto with_params =
      decode(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  ASSERT_TRUE(with_params.has_value()) << with_params.error();
  EXPECT_EQ(with_params->kind, MessageKind::notification);
  EXPECT_EQ(with_params->params, (Json{{"requestId", 1}}));
}

TEST(DecodeMessage, Responses) {
  const auto result = decode(R"({"jsonrpc":"2.0","id":4,"result":{}})");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->kind, MessageKind::response);
  EXPECT_EQ(result->id, Json(4));

  const auto error = decode(R"({"jsonrpc":"2.0","id":"x","error":{"code":-1,"message":"no"}})");
  ASSERT_TRUE(error.has_value()) << error.error();
  EXPECT_EQ(error->kind, MessageKind::response);
  EXPECT_EQ(error->id, Json("x"));
}

class DecodeMessageRefusedTest : public testing::TestWithParam<const char*> {};

TEST_P(DecodeMessageRefusedTest, IsNoJsonRpcMessage) {
  const auto message = decode(GetParam());
  EXPECT_FALSE(message.has_value()) << GetParam();
  // EXPECT_FALSE does not end the test, so this guard keeps error() from being read when a message
  // was decoded after all.
  if (!message.has_value()) {
    EXPECT_FALSE(message.error().empty());
  }
}

// The rows cover, in turn, a top level that is no object (a batch array included), a version that
// is not exactly the string 2.0, a method that is no string, an id that is neither string nor
// number, and messages with neither method nor result nor error. An id of null is refused, not
// treated as absent, so it does not become a notification.
INSTANTIATE_TEST_SUITE_P(
    DecodeMessage, DecodeMessageRefusedTest,
    testing::Values(
        R"([])", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", R"("ping")", R"(1)",
        R"(null)", R"({})", R"({"id":1,"method":"ping"})",
        R"({"jsonrpc":"1.0","id":1,"method":"ping"})", R"({"jsonrpc":2.0,"id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0 ","id":1,"method":"ping"})",
        R"({"jsonrpc":null,"id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1,"method":5})", R"({"jsonrpc":"2.0","id":1,"method":null})",
        R"({"jsonrpc":"2.0","id":1,"method":["ping"]})", R"({"jsonrpc":"2.0","method":{}})",
        R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
        R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
        R"({"jsonrpc":"2.0","id":true,"method":"ping"})", R"({"jsonrpc":"2.0","id":1})",
        R"({"jsonrpc":"2.0"})"));

TEST(JsonRpcAnswers, AreCompactJsonWithTheGivenIdAndParts) {
  // The id is a Json value and gets escaped, while the result is passed as finished JSON text and
  // must appear as an object, not as a quoted string.
  const std::string result = result_response(Json("a\"b"), R"({"tools":[]})");
  EXPECT_EQ(Json::parse(result),
            (Json{{"jsonrpc", "2.0"}, {"id", "a\"b"}, {"result", {{"tools", Json::array()}}}}));
  EXPECT_EQ(result.find('\n'), std::string::npos);

  const std::string error = error_response(Json(nullptr), -32700, "Parse error: \"x\"\n");
  EXPECT_EQ(Json::parse(error),
            (Json{{"jsonrpc", "2.0"},
                  {"id", nullptr},
                  {"error", {{"code", -32700}, {"message", "Parse error: \"x\"\n"}}}}));
  // The message ends in a newline, which must leave as an escape so that the answer stays on one
  // line.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace zolva

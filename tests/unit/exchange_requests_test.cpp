/*
 * Sends GET requests to small local HTTP servers and compares the JSON or the exact error text
 * that comes back. The fixture owns the runtime and the client, and its helpers run one request to
 * its end and judge the result against a table row. The tables pin down one difference: api_get
 * looks at the status first and quotes the raw body, whereas exchange_get and exchange_fetch parse
 * the body first and quote it as sorted, compact JSON. The remaining tests cover query encoding,
 * failures below HTTP, and the label and headers of a fetch.
 */
#include "clob/exchange_requests.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include "clob/data_api.hpp"
#include "support/local_http_server.hpp"

namespace zolva {
namespace {

using test::answer_always;
using test::answer_partly;
using test::http_response;
using test::LocalServer;
using test::request_line;

// One answer of the server and the result that the request must give for it: either the
// error text (exactly, or only its beginning) or the JSON value.
struct AnswerCase {
  const char* name;
  unsigned status;
  std::string body;
  std::string expected_error;  // empty: success expected
  // Set where the error ends in the JSON parser's own wording, which the table does not fix.
  bool error_is_prefix = false;
  // Looked at only when success is expected, so the rows for errors leave it null.
  Json expected_value = nullptr;
};

class ExchangeRequestsTest : public ::testing::Test {
 protected:
  // The environment is changed before the client is created, so nothing read from it at creation
  // can still name a proxy. If creation fails, the fatal assertion ends SetUp and GoogleTest skips
  // the test body, which would otherwise use a null http_.
  void SetUp() override {
    environment_.clear_proxies();
    auto client = HttpClient::create(boost::asio::make_strand(runtime_.executor()));
    ASSERT_TRUE(client.has_value());
    http_ = *client;
    // The base URL is no usable address yet. A test has to set it before exchange_get, either
    // through exchange_get_from or directly.
    clob_ = ClobClient{"unset", http_};
  }

  Result<Json> api_get_from(const LocalServer& server, std::string_view path, const QueryPairs& query = {}) {
    return runtime_.run(api_get(*http_, server.url(""), path, query));
  }

  // The new base URL stays in clob_ after the call, so a later direct exchange_get goes to this
  // server unless the test sets another.
  Result<Json> exchange_get_from(const LocalServer& server, std::string_view path, const QueryPairs& query = {}) {
    clob_.base_url = server.url("");
    return runtime_.run(exchange_get(clob_, path, query));
  }

  // A failed ASSERT returns from this function only, so the caller's loop goes on with the next
  // row; SCOPED_TRACE there tells which row failed.
  static void expect_result(const Result<Json>& result, const AnswerCase& c) {
    if (c.expected_error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, c.expected_value);
    } else if (c.error_is_prefix) {
      ASSERT_FALSE(result.has_value()) << result->dump();
      EXPECT_TRUE(result.error().starts_with(c.expected_error)) << result.error();
      // Being longer than the prefix means that some detail has to follow it.
      EXPECT_GT(result.error().size(), c.expected_error.size()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << result->dump();
      EXPECT_EQ(result.error(), c.expected_error);
    }
  }

  // Members are destroyed in reverse order, so clob_ and http_ go before runtime_, whose executor
  // the client's strand is built on. Keep the runtime declared ahead of the client.
  test::ScopedEnvironment environment_;
  test::ClientRuntime runtime_;
  std::shared_ptr<HttpClient> http_;
  ClobClient clob_;
};

TEST_F(ExchangeRequestsTest, DataApiChecksTheStatusBeforeParsing) {
  // A status outside the 2xx range wins over the body, so the 500 with HTML is reported as a 500
  // and not as bad JSON. Error bodies keep their blanks and key order. Each invalid byte becomes
  // U+FFFD (EF BF BD), in error text and inside JSON strings alike. The literal "\xff" "b" is
  // split because b would otherwise be read as a third hex digit.
  const AnswerCase cases[] = {
      {"JSON answer", 200, R"({"b":1,"a":[true,null]})", "", false, Json::parse(R"({"a":[true,null],"b":1})")},
      {"whitespace around the value", 201, " \r\n[1]\n\t", "", false, Json::array({1})},
      {"404 with a body", 404, "no such market", "API returned 404 Not Found: no such market"},
      {"404 with an empty body", 404, "", "API returned 404 Not Found: "},
      {"error body quoted byte for byte", 400, R"({ "z": 1, "a": 2 })",
       R"(API returned 400 Bad Request: { "z": 1, "a": 2 })"},
      {"500 that is not JSON", 500, "<html>oops</html>", "API returned 500 Internal Server Error: <html>oops</html>"},
      {"status without a phrase", 599, "x", "API returned 599 <unknown status code>: x"},
      {"invalid UTF-8 in an error body", 502, "bad \xff\xfe byte",
       "API returned 502 Bad Gateway: bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
      {"invalid UTF-8 inside a JSON string", 200, "[\"a\xff" "b\"]", "", false, Json::array({"a\xEF\xBF\xBD" "b"})},
      {"200 that is not JSON", 200, "not json", "bad API response: ", true},
      {"two JSON values", 200, "[1] [2]", "bad API response: ", true},
      {"empty 200 body", 200, "", "bad API response: ", true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    LocalServer server(answer_always(http_response(c.status, c.body)));
    expect_result(api_get_from(server, "/markets"), c);
  }
}

TEST_F(ExchangeRequestsTest, OrderBookParsesTheBodyBeforeTheStatus) {
  // Here a body that does not parse hides the status: the 502 with HTML and the empty 404 both
  // give the decoding error. Only a parsed body leads to the status text, and it is written anew,
  // so { "error" : "bad asset", "code": 7 } is quoted as {"code":7,"error":"bad asset"}, with
  // nested objects sorted as well.
  const AnswerCase cases[] = {
      {"JSON answer", 200, R"({"bids":[{"price":"0.5","size":"10"}],"asks":[]})", "", false,
       Json::parse(R"({"asks":[],"bids":[{"price":"0.5","size":"10"}]})")},
      {"502 with HTML", 502, "<html><body>Bad gateway</body></html>",
       "bad order book response: error decoding response body"},
      {"404 with an empty body", 404, "", "bad order book response: error decoding response body"},
      {"200 that is not JSON", 200, "nope", "bad order book response: error decoding response body"},
      {"trailing garbage", 200, "{} x", "bad order book response: error decoding response body"},
      {"400 with a JSON object, keys sorted and compact", 400, "{ \"error\" : \"bad asset\",\n  \"code\": 7 }",
       R"(order book returned 400 Bad Request: {"code":7,"error":"bad asset"})"},
      {"nested objects sorted too", 429, R"({"z":{"y":1,"b":[{"d":0,"c":0}]},"a":"x"})",
       R"(order book returned 429 Too Many Requests: {"a":"x","z":{"b":[{"c":0,"d":0}],"y":1}})"},
      {"JSON string body", 503, R"("down")", R"(order book returned 503 Service Unavailable: "down")"},
      {"status without a phrase", 599, "[ 1, 2 ]", "order book returned 599 <unknown status code>: [1,2]"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    LocalServer server(answer_always(http_response(c.status, c.body)));
    expect_result(exchange_get_from(server, "/v1/book"), c);
  }
}

TEST_F(ExchangeRequestsTest, QueryPairsAreFormUrlencodedInOrder) {
  LocalServer server(answer_always(http_response(200, "{}")));
  // Blanks become plus signs, & and = inside a value become %26 and %3D so they cannot split it,
  // and ü becomes its two UTF-8 bytes, %C3%BC.
  const QueryPairs query = {{"q", "will it rain & snow = yes"}, {"limit", "5"}, {"tag", "Zürich"}};

  ASSERT_TRUE(api_get_from(server, "/markets", query).has_value());
  ASSERT_TRUE(api_get_from(server, "/markets", {}).has_value());
  ASSERT_TRUE(exchange_get_from(server, "/v1/book", {{"asset_id", "0xab12"}}).has_value());
  ASSERT_TRUE(exchange_get_from(server, "/v1/prices", {}).has_value());

  // Each request has finished before the next one starts, so the recorded order is the order of
  // the calls above. The two requests without pairs must not end in a question mark.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(request_line(requests[0]), "GET /markets?q=will+it+rain+%26+snow+%3D+yes&limit=5&tag=Z%C3%BCrich HTTP/1.1");
  EXPECT_EQ(request_line(requests[1]), "GET /markets HTTP/1.1");
  EXPECT_EQ(request_line(requests[2]), "GET /v1/book?asset_id=0xab12 HTTP/1.1");
  EXPECT_EQ(request_line(requests[3]), "GET /v1/prices HTTP/1.1");
}

TEST_F(ExchangeRequestsTest, TransportFailuresNameTheStep) {
  // The header promises 50 bytes but only 11 follow before the connection closes, so the failure
  // comes while the body is being read.
  const std::string cut_short = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"partial\":";
  LocalServer closing(answer_partly(cut_short, /*then_close=*/true));
  const test::RefusingPort refusing;
  const std::string refused_base = refusing.url();

  const auto api_refused = runtime_.run(api_get(*http_, refused_base, "/markets", {}));
  ASSERT_FALSE(api_refused.has_value());
  EXPECT_TRUE(api_refused.error().starts_with("request failed: ")) << api_refused.error();

  // A URL that cannot be used is reported with the same prefix as a refused connection.
  const auto api_invalid = runtime_.run(api_get(*http_, "no scheme here", "/markets", {}));
  ASSERT_FALSE(api_invalid.has_value());
  EXPECT_TRUE(api_invalid.error().starts_with("request failed: ")) << api_invalid.error();

  const auto api_cut = api_get_from(closing, "/markets");
  ASSERT_FALSE(api_cut.has_value());
  EXPECT_TRUE(api_cut.error().starts_with("reading response failed: ")) << api_cut.error();

  // This sets the base directly because there is no server to pass; the exchange_get_from call
  // below replaces it again.
  clob_.base_url = refused_base;
  const auto book_refused = runtime_.run(exchange_get(clob_, "/v1/book", {}));
  ASSERT_FALSE(book_refused.has_value());
  EXPECT_TRUE(book_refused.error().starts_with("order book request failed: ")) << book_refused.error();

  const auto book_cut = exchange_get_from(closing, "/v1/book");
  ASSERT_FALSE(book_cut.has_value());
  EXPECT_TRUE(book_cut.error().starts_with("bad order book response: ")) << book_cut.error();
  // A broken transfer shares the prefix of a body that is not JSON, and only the detail after it
  // tells the two apart.
  EXPECT_NE(book_cut.error(), "bad order book response: error decoding response body");
}

// The label given by the caller begins the request and status errors and stands after "bad" in the
// decoding error. Unlike exchange_get, exchange_fetch takes the full URL, query included.
TEST_F(ExchangeRequestsTest, FetchUsesItsLabelAndSendsTheHeaders) {
  LocalServer unauthorised(answer_always(http_response(401, R"({"reason":"expired","at":1})")));
  LocalServer html(answer_always(http_response(200, "<html/>")));
  const HttpHeaders headers = {{"X-Exchange-Nonce", "0"}, {"X-Exchange-Expiration", "20000"}};

  const test::RefusingPort refusing;
  const std::string refused_url = refusing.url() + "/v1/orders";
  const auto refused = runtime_.run(exchange_fetch(*http_, refused_url, headers, Redirects::none, "open orders"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("open orders request failed: ")) << refused.error();

  const auto bad = runtime_.run(exchange_fetch(*http_, html.url("/v1/orders/history"), headers, Redirects::none,
                                                      "order history"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "bad order history response: error decoding response body");

  const auto rejected = runtime_.run(exchange_fetch(*http_, unauthorised.url("/v1/orders?x=1"), headers, Redirects::none,
                                                           "open orders"));
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error(), R"(open orders returned 401 Unauthorized: {"at":1,"reason":"expired"})");
  const std::string head = unauthorised.requests().at(0);
  EXPECT_EQ(request_line(head), "GET /v1/orders?x=1 HTTP/1.1");
  // Searching for both lines with their line breaks checks that the headers arrive next to each
  // other, in the given order and with their names unchanged.
  EXPECT_NE(head.find("\r\nX-Exchange-Nonce: 0\r\nX-Exchange-Expiration: 20000\r\n"), std::string::npos) << head;
}

}  // namespace
}  // namespace zolva

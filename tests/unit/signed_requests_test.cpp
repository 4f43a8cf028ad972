// The headers of the order service's signed GETs, checked against signatures that ethers made
// for the same path and nonce (tests/data/eip712_vectors.json), and the history path.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include <boost/asio/strand.hpp>

#include "clob/exchange_requests.hpp"
#include "clob/signed_requests.hpp"
#include "eth/wallet.hpp"
#include "support/local_http_server.hpp"

namespace zolva {
namespace {

constexpr const char* kTestKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// Expected as both account and signer below, so it must be the address that belongs to kTestKey,
// in exactly this mix of upper and lower case.
constexpr const char* kTestAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

Signer test_signer() {
  std::optional<WalletKey> key = WalletKey::from_hex(kTestKey);
  EXPECT_TRUE(key.has_value());
  std::optional<Signer> signer = Signer::from_key(std::move(*key));
  EXPECT_TRUE(signer.has_value());
  // Dereferencing the optional gives an lvalue, so the explicit move is what hands the signer over
  // instead of asking for a copy.
  return std::move(*signer);
}

TEST(SignedGetHeaders, MatchTheIndependentSignaturesNamesAndOrder) {
  std::ifstream in(std::string(ZOLVA_TEST_DATA_DIR) + "/eip712_vectors.json");
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json vectors = nlohmann::json::parse(text.str());
  const Signer signer = test_signer();
  int checked = 0;
  for (const nlohmann::json& c : vectors["cases"]) {
    // The vector file holds other kinds of signature too; only the GET cases apply here.
    if (c["kind"] != "http_get") continue;
    SCOPED_TRACE(c["label"].get<std::string>());
    // The nonce is text in the file. It is parsed for the call but compared as text, so the header
    // must print the same decimal digits.
    const std::string nonce = c["fields"]["nonce"];
    const Result<HttpHeaders> headers =
        signed_get_headers(signer, c["path"].get<std::string>(), std::stoull(nonce));
    ASSERT_TRUE(headers.has_value()) << headers.error();
    const HttpHeaders expected = {
        {"X-Exchange-Account", kTestAddress},
        {"X-Exchange-Signer", kTestAddress},
        {"X-Exchange-Nonce", nonce},
        {"X-Exchange-Expiration", c["fields"]["expiration"]},
        {"X-Exchange-Signature", c["signature"]},
    };
    // Compares the whole list pair by pair, so a renamed, added or reordered header fails as much
    // as a wrong signature does.
    EXPECT_EQ(*headers, expected);
    ++checked;
  }
  // Without this count the test would pass even if the loop found no GET case at all.
  EXPECT_EQ(checked, 2);
}

// The expiration is 20000 above the nonce, so a nonce of 0 gives 20000. The indexes 2 and 3 rely
// on the header order that the test above pins.
TEST(SignedGetHeaders, ClockBefore1970GivesNonceZeroAndExpiration20000) {
  const Result<HttpHeaders> headers = signed_get_headers(test_signer(), "/v1/orders", 0);
  ASSERT_TRUE(headers.has_value());
  EXPECT_EQ((*headers)[2], (std::pair<std::string, std::string>{"X-Exchange-Nonce", "0"}));
  EXPECT_EQ((*headers)[3], (std::pair<std::string, std::string>{"X-Exchange-Expiration", "20000"}));
}

TEST(SignedGetHeaders, TheQueryIsPartOfWhatIsSigned) {
  const Signer signer = test_signer();
  // The signature is the last header, hence back(). Signer and nonce are the same in each call,
  // which leaves the path as the only possible cause of a difference.
  const auto signature_for = [&](std::string_view path) {
    return signed_get_headers(signer, path, 1700000000000).value().back().second;
  };
  EXPECT_NE(signature_for(order_history_path("limit=50")), signature_for(order_history_path("limit=51")));
  EXPECT_NE(signature_for(order_history_path("")), signature_for(order_history_path("limit=50")));
}

// The query is appended as it stands: commas and ampersands are not escaped, so the caller has to
// pass it ready for use.
TEST(OrderHistoryPath, QuestionMarkOnlyWithAQuery) {
  EXPECT_EQ(order_history_path(""), "/v1/orders/history");
  EXPECT_EQ(order_history_path("limit=50"), "/v1/orders/history?limit=50");
  EXPECT_EQ(order_history_path("limit=50&status=a,b&events=true"),
            "/v1/orders/history?limit=50&status=a,b&events=true");
}

// The order service redirects every request to another server. The signed reads follow no
// redirect: they answer with the redirect as with any other status outside 200 to 299, and the
// other server never sees their headers. The unsigned order book read still follows.
TEST(SignedGet, AnswersARedirectThatUnsignedReadsFollow) {
  test::ScopedEnvironment environment;
  // Done before the client is created, so that proxy settings from the environment cannot come
  // between it and the local servers.
  environment.clear_proxies();
  test::ClientRuntime runtime;
  auto http = HttpClient::create(boost::asio::make_strand(runtime.executor()));
  ASSERT_TRUE(http.has_value());
  const Signer signer = test_signer();
  // Answers with a good order, so a signed read that followed the redirect would succeed and fail
  // the test instead of passing unnoticed.
  test::LocalServer elsewhere(test::answer_always(test::http_response(200, R"([{"orderId":"0x01"}])")));

  struct Case {
    const char* name;
    unsigned status;
    std::string body;
    bool history;
    std::string expected_error;
  };
  // A JSON body is reported with the status and written out again compactly with sorted keys, so
  // "error" comes before "where". A body that is not JSON, be it empty or HTML, gives the decoding
  // error, which does not mention the status.
  const Case cases[] = {
      {"302 with a JSON body", 302, R"({ "where": "elsewhere", "error": "moved" })", false,
       R"(open orders returned 302 Found: {"error":"moved","where":"elsewhere"})"},
      {"307 with an empty body", 307, "", true, "bad order history response: error decoding response body"},
      {"301 with HTML", 301, "<a>moved</a>", false, "bad open orders response: error decoding response body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string location = "Location: " + elsewhere.url("/v1/orders") + "\r\n";
    // A new origin for each case, so that the check for exactly one request below counts this case
    // alone.
    test::LocalServer origin(test::answer_always(test::http_response(c.status, c.body, location)));
    const ClobClient clob{origin.url(""), *http};

    const Result<Json> answer = c.history ? runtime.run(order_history(clob, signer, "limit=50"))
                                          : runtime.run(open_orders(clob, signer));
    ASSERT_FALSE(answer.has_value()) << answer->dump();
    EXPECT_EQ(answer.error(), c.expected_error);
    ASSERT_EQ(origin.requests().size(), 1u);
    // Shows that the signature did go out to the origin; the leading CRLF ties the match to the
    // start of a header line.
    EXPECT_NE(origin.requests()[0].find("\r\nX-Exchange-Signature: 0x"), std::string::npos);
  }
  // Has to come before the unsigned read below, which does reach this server.
  EXPECT_TRUE(elsewhere.requests().empty());

  test::LocalServer origin(test::answer_always(
      test::http_response(302, "", "Location: " + elsewhere.url("/v1/book?asset_id=0x02") + "\r\n")));
  const ClobClient clob{origin.url(""), *http};
  const Result<Json> book = runtime.run(exchange_get(clob, "/v1/book", {{"asset_id", "0x02"}}));
  ASSERT_TRUE(book.has_value()) << book.error();
  EXPECT_EQ(book->at(0).at("orderId"), "0x01");
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // The query arrives once, as given in Location: the asset_id passed to exchange_get is not added
  // again to the redirect's target.
  EXPECT_EQ(test::request_line(elsewhere.requests()[0]), "GET /v1/book?asset_id=0x02 HTTP/1.1");
}

}  // namespace
}  // namespace zolva

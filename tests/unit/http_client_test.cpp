/*
 * Drives the HTTP client end to end against servers in the same process and checks what it returns
 * together with what reached the wire. A test starts a server with a scripted answer, builds a
 * client on a strand of the fixture's runtime, runs a request to its end on the test thread, then
 * compares the outcome with the heads and connections the server recorded. Proxy variables are
 * read when a client is built, so the environment must be arranged before that. The last tests
 * check proxy selection and status lines as plain functions, with no network.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <tuple>

#include "net/http_status.hpp"
#include "net/proxy_settings.hpp"
#include "support/local_http_server.hpp"

namespace zolva {
namespace {

using namespace std::chrono_literals;
using test::answer_always;
using test::answer_partly;
using test::answer_with;
using test::http_response;
using test::LocalServer;
using test::request_line;
using Outcome = std::expected<HttpResponse, HttpFailure>;

// A client on a four-thread runtime, with no proxy variables in the environment. The client's
// driver runs on a strand of that runtime: a driver's executor must run one handler at a time.
class HttpClientTest : public ::testing::Test {
 protected:
  // Runs before the test body, and so before a client exists. A client takes its proxies from the
  // environment when it is built, so a variable left over from the developer's shell would
  // otherwise send these requests elsewhere.
  void SetUp() override { environment_.clear_proxies(); }

  // Each call makes a new strand, so the client has a single driver of its own. A failed creation
  // is recorded as a non-fatal failure and gives a null pointer, which callers dereference without
  // a check.
  std::shared_ptr<HttpClient> make_client(HttpClientOptions options = {}) {
    auto client = HttpClient::create(boost::asio::make_strand(runtime_.executor()), options);
    EXPECT_TRUE(client.has_value());
    return client ? *client : nullptr;
  }

  // Blocks the test thread until the request has ended. It takes the client by reference and keeps
  // no ownership, so the caller's shared pointer must live through the call.
  Outcome get(const HttpClient& client, std::string url, HttpHeaders headers = {},
              Redirects redirects = Redirects::follow) {
    return runtime_.run(client.get(std::move(url), std::move(headers), redirects));
  }

  // Declared before the runtime and so destroyed after it: the runtime is gone by the time the
  // environment object ends.
  test::ScopedEnvironment environment_;
  test::ClientRuntime runtime_;
};

TEST_F(HttpClientTest, SendsGetWithHeadersInTheGivenOrder) {
  LocalServer server(answer_always(http_response(200, "hello")));
  const auto client = make_client();
  // The names are deliberately out of alphabetical order, so a client that kept headers in a
  // sorted map would put X-Alpha first and fail the order checks below. The empty value checks
  // that such a header is still sent, not dropped.
  const HttpHeaders headers = {{"X-Zeta", "last-alphabetically"}, {"X-Alpha", "1"}, {"X-Empty", ""}};

  const Outcome outcome = get(*client, server.url("/v1/book?asset_id=0xab"), headers);

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->status, 200u);
  EXPECT_EQ(outcome->body, "hello");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0];
  EXPECT_EQ(request_line(head), "GET /v1/book?asset_id=0xab HTTP/1.1");
  const auto zeta = head.find("\r\nX-Zeta: last-alphabetically\r\n");
  const auto alpha = head.find("\r\nX-Alpha: 1\r\n");
  // The search stops at the colon, so it accepts the empty value with or without a blank behind
  // it.
  const auto empty = head.find("\r\nX-Empty:");
  ASSERT_NE(zeta, std::string::npos) << head;
  ASSERT_NE(alpha, std::string::npos) << head;
  ASSERT_NE(empty, std::string::npos) << head;
  EXPECT_LT(zeta, alpha);
  EXPECT_LT(alpha, empty);
  EXPECT_NE(head.find("\r\nHost: " + server.authority() + "\r\n"), std::string::npos) << head;
}

// An HTTP error status arrives on the value side of the outcome, with its body. The error side is
// for requests that got no complete, acceptable answer.
TEST_F(HttpClientTest, ErrorStatusIsAResponseNotAFailure) {
  LocalServer server(answer_always(http_response(503, "busy")));
  const auto client = make_client();

  const Outcome outcome = get(*client, server.url("/x"));

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->status, 503u);
  EXPECT_EQ(outcome->body, "busy");
}

TEST_F(HttpClientTest, DecodesGzipBodiesItAskedFor) {
  static constexpr unsigned char gzip_body[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03,
                                                0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0x48, 0xaf, 0xca, 0x2c,
                                                0x00, 0x00, 0x19, 0x6a, 0xd2, 0xdf, 0x0a, 0x00, 0x00, 0x00};
  // The length is passed explicitly because the data holds zero bytes: built as a C string it
  // would end before the fourth byte.
  const std::string body(reinterpret_cast<const char*>(gzip_body), sizeof gzip_body);
  LocalServer server(answer_always(http_response(200, body, "Content-Encoding: gzip\r\n")));
  const auto client = make_client();

  const Outcome outcome = get(*client, server.url("/"));

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->body, "hello gzip");
  // The client must have announced the encodings it takes. Without this check the test would also
  // pass for a client that decodes what it never asked for.
  EXPECT_NE(server.requests().at(0).find("\r\nAccept-Encoding: "), std::string::npos);
}

TEST_F(HttpClientTest, ConcurrentRequestsDoNotWaitForEachOther) {
  // As many requests as the client allows to one host by default, so all of them can run at once.
  // One more would wait for a free slot and add a second round of 200 ms.
  constexpr int request_count = 64;
  constexpr auto answer_delay = 200ms;
  LocalServer server(answer_with([](const std::string&) { return http_response(200, "late"); }, answer_delay));
  const auto client = make_client();

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < request_count; ++i) {
    // Spawned on the runtime's executor and not on the client's strand, so callers on several
    // threads reach the client together and it has to bring each request over to its driver
    // itself.
    pending.push_back(boost::asio::co_spawn(runtime_.executor(), client->get(server.url("/slow"), HttpHeaders(), Redirects::follow),
                                            boost::asio::use_future));
  }
  // Waiting in order costs nothing, since the requests were all started before the first wait. The
  // time is taken after the last one has ended.
  for (auto& result : pending) {
    const Outcome outcome = result.get();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(outcome->body, "late");
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;

  // One after another they would take 64 x 200 ms = 12.8 s.
  EXPECT_LT(elapsed, 3s);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(request_count));
}

TEST_F(HttpClientTest, TimeOutBeforeTheResponseHeadIsASendingFailure) {
  // The server takes the request, sends nothing and keeps the connection open, so only the
  // client's own time-out can end the wait.
  LocalServer server(answer_partly("", /*then_close=*/false));
  const auto client = make_client({.total_timeout = 300ms});

  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = get(*client, server.url("/never"));
  const auto elapsed = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
  EXPECT_NE(outcome.error().message.find("timed out"), std::string::npos) << outcome.error().message;
  EXPECT_FALSE(outcome.error().nothing_sent);  // the request went out; its answer did not come
  // The lower bound leaves 20 ms below the 300 ms limit for timer rounding. It still catches a
  // client that fails early for some other reason and merely calls it a time-out.
  EXPECT_GE(elapsed, 280ms);
  EXPECT_LT(elapsed, 2s);
}

TEST_F(HttpClientTest, FailuresAfterTheResponseHeadAreReadingFailures) {
  struct Case {
    const char* name;
    std::string first_part;
    bool then_close;
    const char* message_part;
  };
  // Announces 100 bytes. The cases deliver 10 or none of them, so the body stays incomplete
  // however the connection then behaves.
  const std::string head_of_100_bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  // An empty message part is found in every string, so the closing case asks only for a message
  // that isn't empty. The two stalling cases must name the time-out.
  const Case cases[] = {
      {"stalls mid-body", head_of_100_bytes + "0123456789", false, "timed out"},
      {"stalls right after the head", head_of_100_bytes, false, "timed out"},
      {"closes mid-body", head_of_100_bytes + "0123456789", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalServer server(answer_partly(c.first_part, c.then_close));
    const auto client = make_client({.total_timeout = 300ms});

    const Outcome outcome = get(*client, server.url("/partial"));

    ASSERT_FALSE(outcome.has_value());
    // Once the head has arrived the stage moves from sending to reading, and the failure carries
    // the status that was read, here 200, although no complete answer exists.
    EXPECT_EQ(outcome.error().stage, HttpFailureStage::reading);
    EXPECT_EQ(outcome.error().status, 200u);
    EXPECT_FALSE(outcome.error().nothing_sent);
    EXPECT_FALSE(outcome.error().message.empty());
    EXPECT_NE(outcome.error().message.find(c.message_part), std::string::npos) << outcome.error().message;
  }
}

TEST_F(HttpClientTest, InterimResponsesDoNotCountAsTheHead) {
  // A 100 Continue head, then nothing: the request never got its answer's head.
  LocalServer server(answer_partly("HTTP/1.1 100 Continue\r\n\r\n", /*then_close=*/false));
  const auto client = make_client({.total_timeout = 300ms});

  const Outcome outcome = get(*client, server.url("/interim"));

  ASSERT_FALSE(outcome.has_value());
  // A client that took the first status line it saw for the answer's head would report the reading
  // stage here.
  EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
}

TEST_F(HttpClientTest, RefusedConnectionIsASendingFailure) {
  const auto client = make_client();

  const test::RefusingPort refusing;
  const Outcome outcome = get(*client, refusing.url() + "/");

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
  // No connection came about, so no byte of the request can have left. This is the opposite of a
  // time-out after sending, where the server may already have acted on the request.
  EXPECT_TRUE(outcome.error().nothing_sent);
  EXPECT_FALSE(outcome.error().message.empty());
}

TEST_F(HttpClientTest, InvalidRequestsAreSendingFailures) {
  const auto client = make_client();
  // Covers URLs without a scheme or host, a port above 65535, schemes other than http and https,
  // and header text that would break the request's framing. The length 19 keeps the zero byte and
  // the x after it: 17 characters up to the slash, then those two. The value with a line break
  // would otherwise put a second header on the wire.
  const std::pair<std::string, HttpHeaders> cases[] = {
      {"not a url", {}},
      {"/relative/path", {}},
      {"http://", {}},
      {"http://127.0.0.1:99999/", {}},
      {"ftp://127.0.0.1/file", {}},
      {"file:///etc/hostname", {}},
      {std::string("http://127.0.0.1/\0x", 19), {}},
      {"http://127.0.0.1:9/", {{"X-Injected", "a\r\nX-Other: b"}}},
      {"http://127.0.0.1:9/", {{"Bad Name", "x"}}},
  };
  for (const auto& [url, headers] : cases) {
    SCOPED_TRACE(url);
    const Outcome outcome = get(*client, url, headers);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
    EXPECT_TRUE(outcome.error().nothing_sent);
    EXPECT_FALSE(outcome.error().message.empty());
  }
}

// Which of a GET of `url` and a timer of `after` ends first: 0 for the request, 1 for the timer.
boost::asio::awaitable<std::size_t> race_with_timer(std::shared_ptr<HttpClient> client, std::string url,
                                                    std::chrono::milliseconds after) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The timer lives on the executor of the coroutine that awaits it, so the race runs on whichever
  // strand or pool the caller spawned it on.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, after);
  // The operator cancels the loser and resumes only when both branches have finished, so the time
  // a caller measures includes how long the client takes to let go of a cancelled request. A
  // failed request is returned as a value and not thrown, so it too wins with index 0.
  auto ended = co_await (client->get(std::move(url), HttpHeaders(), Redirects::follow) || timer.async_wait(boost::asio::use_awaitable));
  co_return ended.index();
}

// A request in the losing branch of an awaitable `||` is stopped at once, and the client serves
// the next request as before.
TEST_F(HttpClientTest, ACancelledRequestEndsAtOnceAndLeavesTheClientUsable) {
  LocalServer silent(answer_partly("", /*then_close=*/false));
  LocalServer answering(answer_always(http_response(200, "still here")));
  const auto client = make_client();

  const auto started = std::chrono::steady_clock::now();
  // Index 1 means that the timer won. The time check after it proves that the cancelled request
  // ended soon, because the race can't return before it has.
  EXPECT_EQ(runtime_.run(race_with_timer(client, silent.url("/never"), 100ms)), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  const Outcome next = get(*client, answering.url("/next"));
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_EQ(next->body, "still here");
}

// With the host's one connection taken, a request that waits in line for it is taken out of
// line when cancelled; one that runs on another driver than its caller's is stopped there. Each
// gives the connection back.
TEST_F(HttpClientTest, ACancelledRequestEndsAtOnceWhetherWaitingOrRunningElsewhere) {
  LocalServer silent(answer_partly("", /*then_close=*/false));
  // Two strands on one runtime give the client two drivers, which share the single connection
  // allowed to the host.
  const std::vector<boost::asio::any_io_executor> strands = {boost::asio::make_strand(runtime_.executor()),
                                                             boost::asio::make_strand(runtime_.executor())};
  const auto created = HttpClient::create(strands, {.max_host_connections = 1});
  ASSERT_TRUE(created.has_value());
  const std::shared_ptr<HttpClient> client = *created;
  // Starts the race on the strand of the chosen driver, which makes that driver the request's own.
  // The future yields 1 when the timer ended the race.
  const auto race_on = [&](std::size_t driver, std::chrono::milliseconds after) {
    return boost::asio::co_spawn(strands[driver], race_with_timer(client, silent.url("/never"), after),
                                 boost::asio::use_future);
  };
  // Polls every 5 ms until the server has recorded that many heads, for 5 s at most, and returns
  // the number found, so a failed assertion shows how far it got.
  const auto await_requests = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (silent.requests().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return silent.requests().size();
  };

  // Takes the only slot on driver 0 and holds it for 3 s. Waiting for its head to arrive makes
  // sure that the next request really finds the slot taken.
  auto holding = race_on(0, 3s);
  ASSERT_EQ(await_requests(1), 1u);
  const auto started = std::chrono::steady_clock::now();
  // This request can only stand in line, and its timer fires after 100 ms, long before the holder
  // lets go. An end within 2 s therefore shows that it was withdrawn and did not wait for the
  // slot.
  EXPECT_EQ(race_on(1, 100ms).get(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(holding.get(), 1u);
  EXPECT_EQ(silent.requests().size(), 1u);  // the one in line never went out

  // The connection now belongs to driver 0, so a request made on driver 1 runs there.
  const auto elsewhere_started = std::chrono::steady_clock::now();
  // The timer has to be long enough for the head to reach the server first, so that the
  // cancellation hits a request that is already running on the other driver.
  auto elsewhere = race_on(1, 1s);
  ASSERT_EQ(await_requests(2), 2u);
  EXPECT_EQ(elsewhere.get(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - elsewhere_started, 4s);
  auto next = race_on(1, 3s);
  // With one slot for the host, a third head can reach the server only if the cancelled request
  // gave its slot back.
  EXPECT_EQ(await_requests(3), 3u);  // the connection came back
  // Waiting here also makes sure the last race has ended before the servers, strands and client it
  // uses go out of scope.
  EXPECT_EQ(next.get(), 1u);
}

TEST_F(HttpClientTest, RefusesACertificateItCannotVerify) {
  // The client below is given no certificate to trust, so this self-signed one has to fail
  // verification.
  auto context = std::make_shared<boost::asio::ssl::context>(test::self_signed_tls_context());
  LocalServer server(test::answer_over_tls(context, http_response(200, "should not be read")));
  const auto client = make_client({.total_timeout = 5s});

  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = get(*client, "https://" + server.authority() + "/secret");

  ASSERT_FALSE(outcome.has_value()) << outcome->body;
  EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
  EXPECT_NE(outcome.error().message.find("certificate"), std::string::npos) << outcome.error().message;
  // The handshake fails before the HTTP head is written, so the request counts as not sent and the
  // server records none. Ending within 4 s, below the 5 s time-out, shows a refusal and not an
  // expired wait.
  EXPECT_TRUE(outcome.error().nothing_sent);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, FollowsRedirectsToOtherServers) {
  LocalServer target(answer_always(http_response(200, "moved here")));
  const std::string location = target.url("/new");
  // The chain has three legs: /old answers 302 to the relative /older, which answers 301 to /new
  // on the other server. The handler keeps a reference to the location, so that string is declared
  // first and outlives this server.
  LocalServer origin(answer_with([&location](const std::string& head) {
    if (request_line(head) == "GET /old HTTP/1.1") return http_response(302, "", "Location: /older\r\n");
    return http_response(301, "", "Location: " + location + "\r\n");
  }));
  const auto client = make_client();

  const Outcome outcome = get(*client, origin.url("/old"));

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->status, 200u);
  EXPECT_EQ(outcome->body, "moved here");
  ASSERT_EQ(origin.requests().size(), 2u);
  EXPECT_EQ(request_line(origin.requests()[1]), "GET /older HTTP/1.1");
  EXPECT_EQ(request_line(target.requests().at(0)), "GET /new HTTP/1.1");
}

TEST_F(HttpClientTest, EndlessRedirectsAreASendingFailure) {
  LocalServer server(answer_always(http_response(302, "", "Location: /again\r\n")));
  const auto client = make_client();

  const Outcome outcome = get(*client, server.url("/again"));

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
  // Eleven is the first request plus ten redirects at most. Without a limit the loop would run
  // until the time-out.
  EXPECT_LE(server.requests().size(), 11u);
}

TEST_F(HttpClientTest, RedirectWithoutLocationIsTheAnswer) {
  // A status in the 300 range with no Location names nowhere to go, so the client must hand it
  // over as it is.
  LocalServer server(answer_always(http_response(304, "")));
  const auto client = make_client();

  const Outcome outcome = get(*client, server.url("/cached"));

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->status, 304u);
}

// A request that follows no redirect gets the redirect as its answer, body and all, and its
// headers reach no other server; the handle it ran on, taken again, follows redirects.
TEST_F(HttpClientTest, ARequestThatFollowsNoRedirectIsAnsweredWithTheRedirect) {
  LocalServer target(answer_always(http_response(200, "moved here")));
  LocalServer origin(answer_always(http_response(302, R"({"moved":true})", "Location: " + target.url("/new") + "\r\n")));
  const auto client = make_client();

  const Outcome kept = get(*client, origin.url("/orders"), {{"X-Secret", "1"}}, Redirects::none);
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_EQ(kept->status, 302u);
  EXPECT_EQ(kept->body, R"({"moved":true})");
  EXPECT_TRUE(target.requests().empty());

  const Outcome followed = get(*client, origin.url("/orders"));
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(followed->status, 200u);
  ASSERT_EQ(target.requests().size(), 1u);
  // This second request was given no headers, so X-Secret could appear at the target only if it
  // had stayed behind on the reused handle.
  EXPECT_EQ(target.requests()[0].find("X-Secret"), std::string::npos);
}

// A leg over https is redirected to https only, whether the location is absolute, relative or
// without a scheme, on the first leg or a later one, and whatever the scheme of the first URL. A
// redirect off https fails the request with its status, and the plain server hears nothing.
TEST_F(HttpClientTest, AnHttpsRequestIsRedirectedToHttpsOnly) {
  // Receives the certificate of the TLS context, which the client below is told to trust. Both TLS
  // servers share that context, so the one certificate covers them.
  std::string certificate;
  auto context = std::make_shared<boost::asio::ssl::context>(test::self_signed_tls_context(&certificate));
  LocalServer plain(answer_always(http_response(200, "plain")));
  const std::string plain_location = "Location: " + plain.url("/landing") + "\r\n";
  LocalServer secure(test::answer_over_tls_with(context, [&plain_location](const std::string& head) {
    if (request_line(head) == "GET /to-plain HTTP/1.1") return http_response(302, "", plain_location);
    return http_response(200, "secure target");
  }));
  // The answer, or the failure's status (a refused redirect).
  struct Case {
    // For a refused case the status is that of the redirect that was turned down and the body is
    // unused. Otherwise both describe the final answer.
    const char* name;
    std::string location;
    unsigned status;
    std::string body;
    bool refused = false;
  };
  const std::string off_https = " redirects from https to http, which is not followed";
  // The scheme has to be recognised in capitals and with blanks around the location, and a
  // location starting with two slashes takes the scheme of its leg. In the last case the origin's
  // 307 leads to the secure server, whose 302 points to plain http, so the failure carries 302 and
  // not 307.
  const std::vector<Case> cases = {
      {"to http", plain.url("/landing"), 307, "", true},
      {"to HTTP in capitals, with blanks", "  HTTP://" + plain.authority() + "/landing\t", 307, "", true},
      {"to https elsewhere", secure.https_url("/new"), 200, "secure target"},
      {"relative path", "/next", 200, "origin again"},
      {"no scheme, another host", "//" + secure.authority() + "/new", 200, "secure target"},
      {"to https, then to http", secure.https_url("/to-plain"), 302, "", true},
  };
  // The number in the path picks the case. A path that matches none, such as the /next of the
  // relative case, gets the closing answer.
  LocalServer origin(test::answer_over_tls_with(context, [&cases](const std::string& head) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (request_line(head) == "GET /case/" + std::to_string(i) + " HTTP/1.1") {
        // No blank follows the colon here, so the blanks in a case's location are the only ones
        // the client sees.
        return http_response(307, "moved", "Location:" + cases[i].location + "\r\n");
      }
    }
    return http_response(200, "origin again");
  }));
  const auto client = make_client({.total_timeout = 5s, .trusted_certificates_pem = certificate});

  // A fatal assertion returns from this lambda only, so the loop goes on with the remaining cases
  // after one has failed.
  const auto expect_outcome = [&](const Outcome& outcome, const Case& c) {
    if (c.refused) {
      ASSERT_FALSE(outcome.has_value()) << outcome->body;
      // A refused redirect counts as a reading failure because its head did arrive. The message is
      // the status line of that redirect followed by the fixed reason.
      EXPECT_EQ(outcome.error().stage, HttpFailureStage::reading);
      EXPECT_EQ(outcome.error().status, c.status);
      EXPECT_EQ(outcome.error().message, http_status_line(c.status) + off_https);
      return;
    }
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(outcome->status, c.status);
    EXPECT_EQ(outcome->body, c.body);
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    expect_outcome(get(*client, origin.https_url("/case/" + std::to_string(i))), cases[i]);
  }
  // A plain first leg does not make the later https legs plain.
  LocalServer plain_origin(answer_always(http_response(307, "", "Location: " + secure.https_url("/to-plain") + "\r\n")));
  SCOPED_TRACE("http, to https, then to http");
  // The check reads neither the name nor the location, so both stay empty. The 307 from http to
  // https is followed, and the 302 back to http is refused.
  expect_outcome(get(*client, plain_origin.url("/hop")), {"", "", 302, "", true});
  EXPECT_TRUE(plain.requests().empty());
  // Stronger than finding no requests: the client must not even have connected to the plain
  // server.
  EXPECT_EQ(plain.connections_accepted(), 0);
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  LocalServer server(answer_always(http_response(200, "again")));
  const auto client = make_client();

  for (int i = 0; i < 3; ++i) {
    const Outcome outcome = get(*client, server.url("/keep"));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  }

  EXPECT_EQ(server.requests().size(), 3u);
  // The handle or its connection must go back to the pool after each answer. A client that opened
  // a connection for each request would show 3 here.
  EXPECT_EQ(server.connections_accepted(), 1);
}

// Handles are reused between requests: nothing of one request may reach the next, whatever way
// the earlier one ended.
TEST_F(HttpClientTest, ARequestCarriesNothingOfTheRequestBeforeIt) {
  LocalServer server(answer_always(http_response(200, "fine")));
  // The answer "fine" is exactly four bytes, so it just fits the limit.
  const auto client = make_client({.max_body_bytes = 4});

  const Outcome with_headers = get(*client, server.url("/first"), {{"X-First", "1"}, {"Authorization", "secret"}});
  ASSERT_TRUE(with_headers.has_value()) << with_headers.error().message;
  // Ends in failure after its header was set, which checks that a handle is also cleaned when its
  // request did not succeed.
  const Outcome refused = get(*client, "http://127.0.0.1:9/refused", {{"X-Second", "2"}});
  ASSERT_FALSE(refused.has_value());
  const Outcome plain = get(*client, server.url("/third"));
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(plain->body, "fine");

  const auto requests = server.requests();
  // The failed request went to another port, so this server saw the first and the third only, and
  // index 1 is the third.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(request_line(requests[1]), "GET /third HTTP/1.1");
  EXPECT_EQ(requests[1].find("X-First"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[1].find("Authorization"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[1].find("X-Second"), std::string::npos) << requests[1];
}

// A POST sends its body, and the handle it used, taken again for a GET, sends a plain GET.
TEST_F(HttpClientTest, PostSendsItsBodyAndLeavesNothingToTheNextGet) {
  // One server for each method, so the first head each has recorded is the one to look at.
  LocalServer posts(answer_always(http_response(200, "posted")));
  LocalServer gets(answer_always(http_response(200, "got")));
  const auto client = make_client();

  const auto posted = runtime_.run(
      client->post(posts.url("/rpc"), {{"Content-Type", "application/json"}}, R"({"id":1})", 5000ms));
  ASSERT_TRUE(posted.has_value()) << posted.error().message;
  EXPECT_EQ(posted->body, "posted");
  const Outcome got = get(*client, gets.url("/after"));
  ASSERT_TRUE(got.has_value()) << got.error().message;

  const auto post_head = posts.requests().at(0);
  EXPECT_EQ(request_line(post_head), "POST /rpc HTTP/1.1");
  // The body {"id":1} is 8 bytes long.
  EXPECT_NE(post_head.find("\r\nContent-Length: 8\r\n"), std::string::npos) << post_head;
  EXPECT_NE(post_head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << post_head;
  const auto get_head = gets.requests().at(0);
  EXPECT_EQ(request_line(get_head), "GET /after HTTP/1.1");
  // A Content-Length on the GET would mean that the POST's body or its size was still set on the
  // handle.
  EXPECT_EQ(get_head.find("Content-Length"), std::string::npos) << get_head;
}

// A request's own time-out replaces the client's, and a time-out is marked as one.
TEST_F(HttpClientTest, APostsOwnTimeOutReplacesTheClients) {
  LocalServer server(answer_partly("", /*then_close=*/false));
  // The client's limit is 60 s and the POST's 300 ms. Ending within 5 s is possible only if the
  // request's own limit was the one applied.
  const auto client = make_client({.total_timeout = 60s});

  const auto started = std::chrono::steady_clock::now();
  const auto outcome = runtime_.run(client->post(server.url("/slow"), {}, "{}", 300ms));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  // The counterpart: a refused connection is a failure as well, but must not be marked as a
  // time-out.
  const Outcome refused = get(*client, "http://127.0.0.1:9/refused");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().timed_out);
}

// curl sends a request again by itself, on a new connection, when the kept-alive connection it
// went out on dies before any answer byte, and it may take a redirect's next leg over a pooled
// connection. A request on a single-use connection goes out on a new one, follows no redirect
// and is never sent twice; that connection is closed afterwards and the pool is left as it was.
// The server closes the connection on a POST to /hang-up without answering, redirects a POST to
// /redirect there with 307, and answers everything else.
TEST_F(HttpClientTest, ASingleUseRequestGoesOutOnceOnANewConnectionThatIsNotKept) {
  struct Case {
    const char* name;
    ConnectionUse use;
    const char* path;
    unsigned status;  // of the POST's answer; 0 when it fails
    std::size_t posts_received;
    int connections;  // accepted for a GET, the POST and two more GETs
  };
  // The first row: /warm opens connection 1, the POST dies on it and is sent again on connection
  // 2, which dies too, and the next GET opens connection 3, giving 2 POSTs and 3 connections. With
  // single use the POST goes out once on connection 2, and the GETs go on using connection 1. In
  // the redirected pooled row, the POST to /redirect plus two tries at /hang-up make 3.
  const Case cases[] = {
      {"pooled, dropped", ConnectionUse::pooled, "/hang-up", 0, 2, 3},
      {"single, dropped", ConnectionUse::single, "/hang-up", 0, 1, 2},
      {"pooled, answered", ConnectionUse::pooled, "/answer", 200, 1, 1},
      {"single, answered", ConnectionUse::single, "/answer", 200, 1, 2},
      {"pooled, redirected, then dropped", ConnectionUse::pooled, "/redirect", 0, 3, 3},
      {"single, redirected", ConnectionUse::single, "/redirect", 307, 1, 2},
  };
  for (const Case& c : cases) {
    // Declared before the server, whose handlers count in it by reference. It is raised only when
    // reading the next head finds the connection ended, and not when the handler hangs up itself.
    std::atomic<int> closed_by_client = 0;
    LocalServer server([&](test::tcp::socket socket, LocalServer& self) -> boost::asio::awaitable<void> {
      std::string buffer;
      while (auto head = co_await test::read_request_head(socket, buffer)) {
        // Recorded before the decision to hang up, so POSTs that get no answer are counted too.
        self.record(*head);
        if (request_line(*head) == "POST /hang-up HTTP/1.1") co_return;
        // The body must be taken off the connection before the next head is read, or its bytes
        // would be read as the start of that head.
        if (!co_await test::read_request_body(socket, *head, buffer)) co_return;
        std::string answer = http_response(200, "ok");
        if (request_line(*head) == "POST /redirect HTTP/1.1") answer = http_response(307, "", "Location: /hang-up\r\n");
        co_await test::write_text(socket, std::move(answer));
      }
      ++closed_by_client;
    });
    const auto client = make_client();

    // Leaves a kept-alive connection in the pool. Without it a pooled POST would start on a new
    // connection, and there would be no old one to die and set off the second sending.
    ASSERT_TRUE(get(*client, server.url("/warm")).has_value()) << c.name;
    const auto posted = runtime_.run(client->post(server.url(c.path), {}, R"({"id":1})", 5000ms, c.use));
    if (c.status == 0) {
      ASSERT_FALSE(posted.has_value()) << c.name;
      // The server did get the request before it hung up, so the failure must not claim that
      // nothing was sent.
      EXPECT_FALSE(posted.error().nothing_sent) << c.name;
    } else {
      ASSERT_TRUE(posted.has_value()) << c.name << ": " << posted.error().message;
      EXPECT_EQ(posted->status, c.status) << c.name;
    }
    // The next requests reuse the pool's connection: nothing of the POST's settings stays with
    // the handle that they may get.
    ASSERT_TRUE(get(*client, server.url("/after")).has_value()) << c.name;
    ASSERT_TRUE(get(*client, server.url("/again")).has_value()) << c.name;

    const auto requests = server.requests();
    const auto posts = std::count_if(requests.begin(), requests.end(),
                                     [](const std::string& head) { return head.starts_with("POST "); });
    EXPECT_EQ(static_cast<std::size_t>(posts), c.posts_received) << c.name;
    EXPECT_EQ(server.connections_accepted(), c.connections) << c.name;
    if (c.use == ConnectionUse::single && c.status != 0) {
      // The client closed the POST's connection once it had the answer.
      for (int i = 0; i < 200 && closed_by_client.load() == 0; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(closed_by_client.load(), 1) << c.name;
    }
  }
}

TEST_F(HttpClientTest, OversizedBodiesAreReadingFailures) {
  const std::string big(2000, 'x');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk size is hexadecimal: 1f4 is 500. Four chunks make 2000 bytes with no length declared
  // up front, so the client can notice the excess only by counting what arrives.
  for (int i = 0; i < 4; ++i) chunked += "1f4\r\n" + std::string(500, 'y') + "\r\n";
  chunked += "0\r\n\r\n";
  // The failure carries the status, which was read before the body was given up.
  const std::tuple<const char*, std::string, unsigned> cases[] = {
      {"declared length", http_response(200, big), 200},
      {"declared length, error status", http_response(503, big), 503},
      {"chunked", chunked, 200},
  };
  for (const auto& [name, response, status] : cases) {
    SCOPED_TRACE(name);
    LocalServer server(answer_always(response));
    const auto client = make_client({.max_body_bytes = 1000});

    const Outcome outcome = get(*client, server.url("/big"));

    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().stage, HttpFailureStage::reading);
    EXPECT_EQ(outcome.error().message, "response body is larger than 1000 bytes");
    EXPECT_EQ(outcome.error().status, status);
  }
  // The limit is inclusive: a body of exactly 1000 bytes is accepted.
  LocalServer exact(answer_always(http_response(200, std::string(1000, 'z'))));
  const auto client = make_client({.max_body_bytes = 1000});
  const Outcome outcome = get(*client, exact.url("/exact"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->body.size(), 1000u);
}

// Requests made on every driver share one cap of connections to the host: a burst waits for a
// free connection instead of opening one each, and all of it is served.
TEST_F(HttpClientTest, ABurstWaitsForTheConnectionsOfTheHostOverAllDrivers) {
  LocalServer server(answer_with([](const std::string&) { return http_response(200, "ok"); }, 20ms));
  std::vector<boost::asio::any_io_executor> strands;
  for (int i = 0; i < 3; ++i) strands.push_back(boost::asio::make_strand(runtime_.executor()));
  // Three drivers share two connections, so at least one driver has none of its own and its
  // requests must run on another. A cap kept by each driver would allow 3 x 2 = 6 connections.
  auto client = HttpClient::create(strands, {.max_host_connections = 2});
  ASSERT_TRUE(client.has_value());

  std::vector<std::future<Outcome>> burst;
  for (int i = 0; i < 24; ++i) {
    burst.push_back(boost::asio::co_spawn(strands[i % strands.size()], (*client)->get(server.url("/burst"), HttpHeaders(), Redirects::follow),
                                          boost::asio::use_future));
  }
  for (auto& pending : burst) {
    const Outcome outcome = pending.get();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(outcome->body, "ok");
  }
  EXPECT_EQ(server.requests().size(), 24u);
  // The cap is a ceiling, so fewer connections pass as well. The 24 answers show that no waiting
  // request was forgotten.
  EXPECT_LE(server.connections_accepted(), 2);
}

// The wait for a connection counts towards a request's total time-out.
TEST_F(HttpClientTest, ARequestThatWaitsForAConnectionPastItsTimeOutFails) {
  LocalServer server(answer_partly("", /*then_close=*/false));
  const auto client = make_client({.max_host_connections = 1});
  auto hanging = boost::asio::co_spawn(runtime_.executor(), client->get(server.url("/hang"), HttpHeaders(), Redirects::follow), boost::asio::use_future);
  // The hanging request must have reached the server before the next one starts, or the POST might
  // take the only slot itself.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server.requests().size(), 1u);

  const auto started = std::chrono::steady_clock::now();
  const auto waited = runtime_.run(client->post(server.url("/waits"), {}, "{}", 300ms));
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(waited.error().timed_out);
  EXPECT_EQ(waited.error().stage, HttpFailureStage::sending);
  // The time named is the POST's own limit, and the text tells a wait for a slot apart from a
  // server that does not answer.
  EXPECT_EQ(waited.error().message, "Operation timed out after 300 milliseconds waiting for a free connection");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(server.requests().size(), 1u);  // it never reached the server

  // Another host is not held up by this one's.
  LocalServer other(answer_always(http_response(200, "other")));
  // The hanging request still holds the only slot of its host, so this one gets through only
  // because slots are counted for each host.
  const Outcome served = get(*client, other.url("/"));
  ASSERT_TRUE(served.has_value()) << served.error().message;
  EXPECT_EQ(served->body, "other");
}

// Running requests and those waiting for a connection alike.
TEST_F(HttpClientTest, DestroyingTheClientEndsItsRunningRequests) {
  LocalServer server(answer_partly("", /*then_close=*/false));
  auto client = make_client({.max_host_connections = 1});

  // The coroutine is made from the raw pointer, so this call adds no shared pointer of the test's
  // own, and the reset below gives up the test's only reference.
  auto pending = boost::asio::co_spawn(runtime_.executor(), client->get(server.url("/hang"), HttpHeaders(), Redirects::follow), boost::asio::use_future);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(server.requests().empty());
  auto waiting = boost::asio::co_spawn(runtime_.executor(), client->get(server.url("/waits"), HttpHeaders(), Redirects::follow), boost::asio::use_future);
  // Still pending after 100 ms, so the request has had time to join the line before the client
  // goes.
  ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  client.reset();

  for (auto* request : {&pending, &waiting}) {
    // Waiting with a limit first turns a request that never ends into a failed test. A plain get
    // would block for good.
    ASSERT_EQ(request->wait_for(5s), std::future_status::ready);
    const Outcome outcome = request->get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().stage, HttpFailureStage::sending);
    EXPECT_EQ(outcome.error().message, "the HTTP client was shut down");
  }
}

// A fake forward proxy: answers every request itself and records its request line.
class HttpClientProxyTest : public HttpClientTest {
 protected:
  // The two servers differ in their answers, so the body alone tells which way a request went.
  LocalServer target_{answer_always(http_response(200, "direct"))};
  LocalServer proxy_{answer_always(http_response(200, "proxied"))};
};

TEST_F(HttpClientProxyTest, ProxyVariablesApplyToHttpUrls) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;  // "{proxy}" stands for the proxy's URL
    bool via_proxy;
  };
  // In the case where lower case wins, the upper-case variable points to a port that does not
  // answer as the proxy does, so choosing it would show.
  const Case cases[] = {
      {"upper-case HTTP_PROXY", {{"HTTP_PROXY", "{proxy}"}}, true},
      {"lower-case http_proxy", {{"http_proxy", "{proxy}"}}, true},
      {"lower case wins", {{"http_proxy", "{proxy}"}, {"HTTP_PROXY", "http://127.0.0.1:9"}}, true},
      {"ALL_PROXY as the fallback", {{"ALL_PROXY", "{proxy}"}}, true},
      {"HTTPS_PROXY is for https only", {{"HTTPS_PROXY", "{proxy}"}}, false},
      {"NO_PROXY names the host", {{"HTTP_PROXY", "{proxy}"}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"no_proxy names the host", {{"http_proxy", "{proxy}"}, {"no_proxy", "localhost,127.0.0.1"}}, false},
      {"NO_PROXY names another host", {{"HTTP_PROXY", "{proxy}"}, {"NO_PROXY", "example.invalid"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round, so the variables of one case are not meant to reach the next. They
    // are set before the client is built, because later changes have no effect on it.
    test::ScopedEnvironment environment;
    for (const auto& [name, value] : c.variables) {
      environment.set(name, value == "{proxy}" ? proxy_.url("") : value);
    }
    const auto client = make_client();
    // The proxy lives through all the cases and its record keeps growing, so each case compares
    // with the count from before its request.
    const std::size_t proxied_before = proxy_.requests().size();

    const Outcome outcome = get(*client, target_.url("/path?q=1"));

    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(outcome->body, c.via_proxy ? "proxied" : "direct");
    if (c.via_proxy) {
      ASSERT_EQ(proxy_.requests().size(), proxied_before + 1);
      // A proxy is sent the whole URL in the request line, where a server asked directly gets the
      // path alone.
      EXPECT_EQ(request_line(proxy_.requests().back()), "GET " + target_.url("/path?q=1") + " HTTP/1.1");
    }
  }
}

TEST_F(HttpClientProxyTest, VariablesAreReadWhenTheClientIsBuilt) {
  // Built before the variable is set, so the order of these lines is what the test is about.
  const auto client = make_client();
  test::ScopedEnvironment environment;
  environment.set("HTTP_PROXY", proxy_.url(""));

  const Outcome outcome = get(*client, target_.url("/"));

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->body, "direct");
}

TEST(HttpProxySettings, ChoosesTheVariableForEachScheme) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* http;
    const char* https;
    const char* no_proxy;
  };
  // An empty variable counts as set: an empty http_proxy ends the search, and HTTP_PROXY is not
  // consulted. With ALL_PROXY "a" and https_proxy "s", http falls back to "a" while https keeps
  // "s".
  const Case cases[] = {
      {"nothing set", {}, "", "", ""},
      {"upper case only", {{"HTTP_PROXY", "h"}, {"HTTPS_PROXY", "s"}, {"NO_PROXY", "n"}}, "h", "s", "n"},
      {"lower case beats upper case",
       {{"http_proxy", "hl"}, {"HTTP_PROXY", "hu"}, {"no_proxy", "nl"}, {"NO_PROXY", "nu"}},
       "hl",
       "",
       "nl"},
      {"empty lower case hides upper case", {{"http_proxy", ""}, {"HTTP_PROXY", "hu"}}, "", "", ""},
      {"all_proxy fills both", {{"all_proxy", "a"}}, "a", "a", ""},
      {"scheme variable beats all_proxy", {{"ALL_PROXY", "a"}, {"https_proxy", "s"}}, "a", "s", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup reads from the case's map instead of the real environment. It returns nothing for
    // a missing name and an empty string for one set to nothing, and the choice of variable
    // depends on that difference.
    const ProxySettings settings = proxy_settings_from([&c](const char* name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      if (found == c.variables.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(settings.proxy_for_scheme("http"), c.http);
    EXPECT_EQ(settings.proxy_for_scheme("https"), c.https);
    // Holds in the all_proxy cases too: the fallback fills in http and https, and no other scheme.
    EXPECT_EQ(settings.proxy_for_scheme("ftp"), "");
    EXPECT_EQ(settings.no_proxy, c.no_proxy);
  }
}

TEST(HttpStatusLine, WritesTheStandardReasonPhrase) {
  // Codes without a phrase keep their number and get a placeholder, so the status is never lost.
  // The wording is pinned because it ends up in failure messages, such as the one for a refused
  // redirect.
  const std::pair<unsigned, const char*> cases[] = {
      {200, "200 OK"},
      {203, "203 Non Authoritative Information"},
      {226, "226 IM Used"},
      {308, "308 Permanent Redirect"},
      {400, "400 Bad Request"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {418, "418 I'm a teapot"},
      {421, "421 Misdirected Request"},
      {422, "422 Unprocessable Entity"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {511, "511 Network Authentication Required"},
      {103, "103 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {419, "419 <unknown status code>"},
      {425, "425 <unknown status code>"},
      {509, "509 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [status, line] : cases) EXPECT_EQ(http_status_line(status), line);
}

}  // namespace
}  // namespace zolva

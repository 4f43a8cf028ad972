// The HTTP client under churn: connections that time out, bursts that fill the host's slots, and
// connections reset right after the answer's head, on several drivers at once. Every socket
// event must reach the transfer that waits for it, so a request that was answered (or reset) ends
// at once; one that waits for its total time-out was lost by the client, not by the server.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "support/local_http_server.hpp"

namespace zolva {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using test::http_response;
using test::LocalServer;
using Clock = std::chrono::steady_clock;
using Outcome = std::expected<HttpResponse, HttpFailure>;

// The program's runtime, one io_context per thread, run on a thread of the test's own: each
// driver's reactor runs on its own thread, between its handlers.
struct RunningRuntime {
  explicit RunningRuntime(unsigned threads) : runtime(threads), thread([this] { runtime.run(); }) {}
  ~RunningRuntime() {
    runtime.stop();
    thread.join();
  }
  RunningRuntime(const RunningRuntime&) = delete;
  RunningRuntime& operator=(const RunningRuntime&) = delete;

  Runtime runtime;
  std::thread thread;
};

// /hang is never answered; /reset gets the head of a 100-byte answer and then a reset; anything
// else is answered after 200 ms. Connections are kept alive between answers.
asio::awaitable<void> serve_churn(test::tcp::socket socket, LocalServer&) {
  std::string buffer;
  while (auto head = co_await test::read_request_head(socket, buffer)) {
    const std::string line = test::request_line(*head);
    if (line.find(" /hang ") != std::string::npos) {
      co_await test::sleep_for(5min);
      co_return;
    }
    if (line.find(" /reset ") != std::string::npos) {
      co_await test::write_text(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
      boost::system::error_code ignored;
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
      co_return;
    }
    co_await test::sleep_for(200ms);
    co_await test::write_text(socket, http_response(200, "answered"));
  }
}

struct Timed {
  std::string path;
  Outcome outcome;
  Clock::duration took{};
};

// A GET of `path`, or a POST with its own time-out when `post_timeout` is set.
struct Planned {
  std::string path;
  std::chrono::milliseconds post_timeout{0};
};

asio::awaitable<Timed> timed_request(std::shared_ptr<HttpClient> client, std::string base, Planned planned) {
  const auto started = Clock::now();
  std::string url = base + planned.path;
  // Two awaits in one conditional expression are miscompiled by g++ 12: one statement each.
  Outcome outcome;
  if (planned.post_timeout.count() > 0) {
    outcome = co_await client->post(std::move(url), {}, "{}", planned.post_timeout);
  } else {
    outcome = co_await client->get(std::move(url), HttpHeaders(), Redirects::follow);
  }
  co_return Timed{std::move(planned.path), std::move(outcome), Clock::now() - started};
}

// `count` requests at once, spread over the drivers' executors; `plan(i)` says what each asks.
template <class Plan>
std::vector<Timed> burst(const std::shared_ptr<HttpClient>& client, const std::vector<asio::any_io_executor>& executors,
                         const std::string& base, int count, Plan plan) {
  std::vector<std::future<Timed>> pending;
  for (int i = 0; i < count; ++i) {
    pending.push_back(
        asio::co_spawn(executors[i % executors.size()], timed_request(client, base, plan(i)), asio::use_future));
  }
  std::vector<Timed> done;
  for (auto& request : pending) done.push_back(request.get());
  return done;
}

std::string describe(const Timed& request) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(request.took).count();
  return request.path + " after " + std::to_string(ms) + " ms: " +
         (request.outcome ? "status " + std::to_string(request.outcome->status) : request.outcome.error().message);
}

TEST(HttpClientChurn, EveryAnsweredOrResetRequestEndsAtOnce) {
  test::ScopedEnvironment environment;
  environment.clear_proxies();
  LocalServer server(serve_churn);
  const RunningRuntime running(4);
  const auto executors = running.runtime.executors().all();
  const auto created = HttpClient::create(executors, {.total_timeout = 10s});
  ASSERT_TRUE(created.has_value());
  const std::shared_ptr<HttpClient> client = *created;
  const std::string base = server.url("");
  // An answered request takes 200 ms, plus as much again for each wave ahead of it in the
  // host's 64 slots; a lost wake-up holds it to its 10 s time-out.
  constexpr auto bound = 4s;

  int lost = 0;
  std::vector<std::string> lost_requests;
  const auto check = [&](const std::vector<Timed>& requests) {
    for (const Timed& request : requests) {
      const bool answered = request.outcome && request.outcome->status == 200 && request.outcome->body == "answered";
      const bool reset = request.path == "/reset" && !request.outcome && !request.outcome.error().timed_out;
      if ((answered || reset) && request.took < bound) continue;
      ++lost;
      if (lost_requests.size() < 5) lost_requests.push_back(describe(request));
    }
  };
  for (int cycle = 0; cycle < 4; ++cycle) {
    // Time-outs first: the client closes their connections mid-request. Those beyond the host's
    // 64 slots wait in line until the first ones end, and start with a few milliseconds left,
    // some of them still connecting when they run out.
    const auto timing_out = burst(client, executors, base, 96, [](int i) {
      return Planned{"/hang", 300ms + std::chrono::milliseconds(i < 64 ? 0 : i % 4)};
    });
    for (const Timed& request : timing_out) {
      ASSERT_FALSE(request.outcome.has_value()) << describe(request);
      EXPECT_TRUE(request.outcome.error().timed_out) << describe(request);
    }
    for (int round = 0; round < 3; ++round) {
      std::this_thread::sleep_for(100ms);
      check(burst(client, executors, base, 160, [](int) { return Planned{"/answer"}; }));
      std::this_thread::sleep_for(100ms);
      check(burst(client, executors, base, 160, [](int i) { return Planned{i % 3 == 0 ? "/reset" : "/answer"}; }));
    }
  }
  EXPECT_EQ(lost, 0) << testing::PrintToString(lost_requests);
}

}  // namespace
}  // namespace zolva

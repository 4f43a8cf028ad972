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
#include "support/local_http_server.hpp"

namespace zolva {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using test::http_response;
using test::LocalServer;
using Clock = std::chrono::steady_clock;
using Outcome = std::expected<HttpResponse, HttpFailure>;

// One io_context per thread, as the program runs them: each driver's reactor runs on its own
// thread, between its handlers.
class WorkerContexts {
 public:
  explicit WorkerContexts(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<asio::io_context>());
      guards_.emplace_back(contexts_.back()->get_executor());
    }
    for (auto& context : contexts_) threads_.emplace_back([&context] { context->run(); });
  }
  ~WorkerContexts() {
    guards_.clear();
    for (auto& context : contexts_) context->stop();
    for (auto& thread : threads_) thread.join();
  }
  WorkerContexts(const WorkerContexts&) = delete;
  WorkerContexts& operator=(const WorkerContexts&) = delete;

  [[nodiscard]] std::vector<asio::any_io_executor> executors() const {
    std::vector<asio::any_io_executor> all;
    for (const auto& context : contexts_) all.push_back(context->get_executor());
    return all;
  }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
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

asio::awaitable<Timed> timed_request(std::shared_ptr<HttpClient> client, std::string base, std::string path,
                                     std::chrono::milliseconds post_timeout) {
  const auto started = Clock::now();
  std::string url = base + path;
  // Two awaits in one conditional expression are miscompiled by g++ 12: one statement each.
  Outcome outcome;
  if (post_timeout.count() > 0) {
    outcome = co_await client->post(std::move(url), {}, "{}", post_timeout);
  } else {
    outcome = co_await client->get(std::move(url));
  }
  co_return Timed{std::move(path), std::move(outcome), Clock::now() - started};
}

// `count` requests at once, spread over the drivers' executors; `path_of(i)` names each one's path.
template <class PathOf>
std::vector<Timed> burst(const std::shared_ptr<HttpClient>& client, const std::vector<asio::any_io_executor>& executors,
                         const std::string& base, int count, PathOf path_of) {
  std::vector<std::future<Timed>> pending;
  for (int i = 0; i < count; ++i) {
    pending.push_back(asio::co_spawn(executors[i % executors.size()],
                                     timed_request(client, base, path_of(i), 0ms), asio::use_future));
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
  const WorkerContexts workers(4);
  const auto executors = workers.executors();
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
    std::vector<std::future<Timed>> timing_out;
    for (int i = 0; i < 96; ++i) {
      const auto timeout = 300ms + std::chrono::milliseconds(i < 64 ? 0 : i % 4);
      timing_out.push_back(asio::co_spawn(executors[i % executors.size()],
                                          timed_request(client, base, "/hang", timeout), asio::use_future));
    }
    for (auto& pending : timing_out) {
      const Timed request = pending.get();
      ASSERT_FALSE(request.outcome.has_value()) << describe(request);
      EXPECT_TRUE(request.outcome.error().timed_out) << describe(request);
    }
    for (int round = 0; round < 3; ++round) {
      std::this_thread::sleep_for(100ms);
      check(burst(client, executors, base, 160, [](int) { return "/answer"; }));
      std::this_thread::sleep_for(100ms);
      check(burst(client, executors, base, 160, [](int i) { return i % 3 == 0 ? "/reset" : "/answer"; }));
    }
  }
  EXPECT_EQ(lost, 0) << testing::PrintToString(lost_requests);
}

}  // namespace
}  // namespace zolva

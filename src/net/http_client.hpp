// The process's one HTTP client: libcurl's multi interface driven from the Asio loop, so a
// waiting request holds no thread. Safe for any number of concurrent requests.
//
// Settings: a total time-out per request (20 s for the program), no connect or read time-out of
// its own, keep-alive connection reuse, HTTP/2 where offered, redirects followed (all three but
// for a single-use request, see `ConnectionUse`; redirects also not for a request that asks for
// none, see `Redirects`, and from an https leg only to https), TLS that verifies the certificate
// chain and the host name, and the proxy variables HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and
// NO_PROXY in upper or lower case.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error_chain.hpp"

namespace zolva {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  unsigned status = 0;
  std::string body;
};

// Where a request failed: before the response head arrived, or while its body was read.
enum class HttpFailureStage { sending, reading };

struct HttpFailure {
  HttpFailureStage stage = HttpFailureStage::sending;
  std::string message;  // the client's own description, e.g. "Timeout was reached"
  // The response's status when its status line arrived (reading stage, a body over the cap
  // included), else 0.
  unsigned status = 0;
  bool timed_out = false;  // the total time-out of the request ran out
  // No byte of the request can have reached a server: it failed before a connection for it was
  // open (a bad request, name resolution, the connect or the TLS handshake).
  bool nothing_sent = false;
};

// Which connection a request may go out on.
enum class ConnectionUse {
  // A kept-alive connection of the pool, if one is free; the connection is kept afterwards.
  // When a reused connection turns out dead before any answer byte, curl sends the request
  // again on a new connection by itself.
  pooled,
  // A new HTTP/1.1 connection of the request's own, closed once the request ends, and no
  // redirect followed (a redirect is the answer). The client never sends such a request a second
  // time: its one copy is the only one it gives the server (or the proxy) it connects to.
  single,
};

// Whether a request follows the redirects it is answered with. Either way, a leg that went over
// https never follows one that leads off https (a Location with another scheme): the request
// fails at the reading stage with that redirect's status. A Location without a scheme stays on
// the scheme of the URL it came from.
enum class Redirects {
  // Up to 10 of them, to any server (unless the connection is single-use, see `ConnectionUse`).
  follow,
  // None: a 3xx response is the answer like any other, and the request's headers reach no URL
  // but its own. A request that carries credentials takes this.
  none,
};

// Values that a response body read as JSON may hold (every scalar, array and object counts one):
// with the body cap, this bounds what one upstream answer can cost once it is read.
inline constexpr std::size_t max_response_json_values = 500000;

struct HttpClientOptions {
  // Covers everything from name resolution to the last body byte, redirects included.
  std::chrono::milliseconds total_timeout{20000};
  // A body larger than this after decoding (gzip, deflate) is not read: the request fails at the
  // reading stage. The pages the exchange's services send are far smaller.
  std::size_t max_body_bytes = std::size_t{8} << 20;
  // Connections the whole client holds to one host (scheme, name and port of the URL), over all
  // its drivers. A request that finds them all busy waits for one to come free, and its wait
  // counts towards its total time-out.
  std::size_t max_host_connections = 64;
  // Certificates (PEM) that TLS connections trust in place of libcurl's built-in CA bundle file
  // (its certificate directory is still read), for tests that serve TLS locally; the program
  // sets none. Every peer is verified either way.
  std::string trusted_certificates_pem{};
};

class HttpClient {
 public:
  [[nodiscard]] static std::expected<std::shared_ptr<HttpClient>, ErrorChain> create(
      boost::asio::any_io_executor executor, HttpClientOptions options = {});
  // One curl driver per executor: a request runs on the driver of the executor it is awaited
  // from (the first one when that executor is not in the list), so with one single-threaded
  // context per worker a request never leaves its thread while its driver has a connection
  // slot for the host free; else it runs on a driver that has one. Connections are pooled per
  // driver, and capped per host over all drivers together.
  // Each executor must run one handler at a time: an io_context run by one thread, or a strand.
  [[nodiscard]] static std::expected<std::shared_ptr<HttpClient>, ErrorChain> create(
      const std::vector<boost::asio::any_io_executor>& executors, HttpClientOptions options = {});

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET of a complete http or https URL with extra headers, sent in the order given, following
  // redirects as `redirects` says (a request whose headers carry credentials takes none). The
  // client must outlive the call's start; if it is destroyed while the request runs, the request
  // fails. The awaiting coroutine resumes on its own executor.
  [[nodiscard]] boost::asio::awaitable<std::expected<HttpResponse, HttpFailure>> get(
      std::string url, HttpHeaders headers, Redirects redirects) const;
  // POST of `body` with extra headers (the content type among them). `total_timeout` replaces
  // the client's total time-out for this request. `connection` says whether the request may
  // share a kept-alive connection: one that must not reach the server twice takes `single`.
  //
  // Both requests can be cancelled through the awaiting operation's cancellation slot (for
  // example when they run in one branch of an awaitable `||`): the transfer is stopped and the
  // request fails with "the request was cancelled".
  [[nodiscard]] boost::asio::awaitable<std::expected<HttpResponse, HttpFailure>> post(
      std::string url, HttpHeaders headers, std::string body, std::chrono::milliseconds total_timeout,
      ConnectionUse connection = ConnectionUse::pooled) const;

  struct Impl;

 private:
  struct Drivers;
  explicit HttpClient(std::shared_ptr<Drivers> drivers);
  struct Request;
  [[nodiscard]] boost::asio::awaitable<std::expected<HttpResponse, HttpFailure>> send(Request request) const;
  std::shared_ptr<Drivers> drivers_;
};

}  // namespace zolva

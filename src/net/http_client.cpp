// libcurl's multi-socket interface on the Asio loop.
//
// Each driver owns a multi handle and runs every call on it from its executor, which runs one
// handler at a time (an io_context run by one thread, or a strand). curl's socket and timer
// callbacks, which it only makes from inside those calls, keep the driver's SocketWatchSet (what
// curl waits for on each socket, level-triggered) and one steady timer; the set's readiness and
// the timer drive curl_multi_socket_action. A request's caller is suspended with its completion
// handler stored in the transfer; the driver posts that handler once the outcome is stored, so
// the caller resumes on its own executor and a waiting request holds no thread and no lock.
#include "net/http_client.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.hpp"
#include "net/host_connection_slots.hpp"
#include "net/http_status.hpp"
#include "net/proxy_settings.hpp"
#include "net/redirect_location.hpp"
#include "net/socket_watch_set.hpp"
#include "net/url.hpp"

namespace zolva {
namespace asio = boost::asio;

namespace {

using Outcome = std::expected<HttpResponse, HttpFailure>;

constexpr long max_redirects = 10;
constexpr const char* allowed_protocols = "http,https";
// What a request to an https URL may be redirected to.
constexpr const char* https_only = "https";
// Easy handles kept for reuse once their transfer ends. A reused handle keeps its settings and
// its buffers, which makes a request much cheaper than one on a fresh handle.
constexpr std::size_t max_idle_easy_handles = 32;
// Connections kept open for reuse, per driver. curl's own default follows the number of
// transfers running at the moment one ends, which closes connections that the next burst of
// requests needs again.
constexpr long max_cached_connections = 256;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpFailure sending_failure(std::string message) {
  HttpFailure failure{HttpFailureStage::sending, std::move(message)};
  failure.nothing_sent = true;
  return failure;
}

// curl's results for a transfer that ended before its connection was open, so before any byte
// of the request went out.
bool ended_before_connection(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

HttpFailure shut_down_failure() { return sending_failure("the HTTP client was shut down"); }

// A request its caller cancelled: one that never started sent nothing; one that ran may have.
HttpFailure cancelled_before_start() { return sending_failure("the request was cancelled"); }
HttpFailure cancelled_while_running(HttpFailureStage stage) { return HttpFailure{stage, "the request was cancelled"}; }

HttpFailure queue_timeout_failure(long timeout_ms) {
  HttpFailure failure = sending_failure(
      fmt::format("Operation timed out after {} milliseconds waiting for a free connection", timeout_ms));
  failure.timed_out = true;
  return failure;
}

bool is_valid_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The scheme of an http or https URL, in lower case; empty for any other text. curl would guess
// a scheme for a URL without one, so such URLs never reach it.
std::string_view http_scheme(std::string_view url) {
  if (ascii_istarts_with(url, "http://")) return "http";
  if (ascii_istarts_with(url, "https://")) return "https";
  return {};
}

// What connections to the URL's server are counted under: scheme, host and port, the port
// written out also when it is the scheme's default. A URL the parser refuses (which curl refuses
// too) is counted under its own text.
std::string connection_host(std::string_view url) {
  const Result<Url> parsed = parse_url(url);
  if (!parsed || !parsed->host) return std::string(url);
  return fmt::format("{}://{}:{}", parsed->scheme, *parsed->host,
                     parsed->port.value_or(default_port(parsed->scheme).value_or(0)));
}

// The end of a curl error text that stands for a connection that could not be made.
constexpr std::string_view could_not_connect = "Couldn't connect to server";

// One request: what it asks for, what curl reports into, and the caller waiting for it.
struct Transfer {
  Transfer(asio::any_io_executor caller_executor, std::size_t max_body)
      : caller(std::move(caller_executor)), max_body_bytes(max_body) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Resumes the caller; posted to the caller's executor once `outcome` holds the result.
  const asio::any_io_executor caller;
  std::move_only_function<void()> waiter;
  Outcome outcome;

  std::string url;
  std::optional<std::string> post_body;  // absent for a GET
  ConnectionUse connection = ConnectionUse::pooled;
  Redirects redirects = Redirects::follow;
  long timeout_ms = 0;
  std::string_view scheme;             // "http" or "https"
  const std::string* proxy = nullptr;  // the driver's proxy for the scheme ("" for none)
  CURL* easy = nullptr;                // the driver's handle, while the transfer runs
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  std::string body;
  std::size_t max_body_bytes;
  bool body_too_large = false;
  std::string host;            // connection_host of the URL
  asio::steady_timer::clock_type::time_point made;  // when the request was made
  // The sockets of the driver that runs the transfer, while it runs.
  SocketWatchSet* watch_set = nullptr;
  int socket_error = 0;        // errno of the last socket that could not be opened
  // Set by the caller's cancellation, from its executor; a transfer that sees it before it
  // starts does not start.
  std::atomic<bool> cancelled = false;
  // The driver whose host slot the transfer holds, from when it is handed to it until it ends
  // (`no_driver` otherwise).
  static constexpr std::size_t no_driver = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> driver = no_driver;
  // A response head that is the answer itself (not 1xx, not a redirect that is followed) has
  // arrived: failures from here on happen while reading.
  bool final_head_seen = false;
  bool head_has_location = false;
  // The scheme the head's Location names, in lower case; empty for none.
  std::string head_location_scheme;
  // Where a redirect off https would have led: the transfer stopped at the end of that
  // redirect's head, and fails with its status.
  std::optional<std::string> refused_scheme;

  // A single-use request follows no redirect (curl may take a redirect's next leg over a pooled
  // connection), nor does one that asks for none.
  [[nodiscard]] bool follows_redirects() const {
    return connection == ConnectionUse::pooled && redirects == Redirects::follow;
  }
  // A request to an https URL may be redirected to https only, from its first leg on; curl's own
  // redirect protocols say so too. Later https legs are judged by the head parser.
  [[nodiscard]] bool url_is_https() const { return scheme == "https"; }
};

// Whether the leg whose head is being read went over https (curl names the scheme in capitals).
bool leg_is_https(CURL* easy) {
  char* scheme = nullptr;
  return curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme != nullptr &&
         ascii_iequals(scheme, "https");
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer.head_has_location = false;
    transfer.head_location_scheme.clear();
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect =
        status >= 300 && status <= 399 && transfer.head_has_location && transfer.follows_redirects();
    const bool leaves_https = !transfer.head_location_scheme.empty() && transfer.head_location_scheme != "https";
    const bool refused = redirect && leaves_https && leg_is_https(transfer.easy);
    if (status >= 200 && (!redirect || refused)) transfer.final_head_seen = true;
    if (refused) {
      // Stopped here: curl would follow it (or, from an https URL, refuse the next leg with a
      // text that names no redirect).
      transfer.refused_scheme = transfer.head_location_scheme;
      return 0;
    }
  } else if (const auto location = location_header_value(line); location && !transfer.head_has_location) {
    // curl follows the first Location of a head, and only one that is not empty.
    transfer.head_has_location = !location->empty();
    transfer.head_location_scheme = location_scheme(*location).value_or("");
  }
  return length;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > transfer.max_body_bytes - transfer.body.size()) {
    transfer.body_too_large = true;
    return 0;  // anything but `length` makes curl stop with a write error
  }
  std::string& body = transfer.body;
  if (length > body.capacity() - body.size()) {
    // Doubling, but never beyond the cap: the buffer of a body cut off at the cap stays at it.
    body.reserve(std::min(transfer.max_body_bytes, std::max(2 * body.capacity(), body.size() + length)));
  }
  body.append(data, length);
  return length;
}

// Checks the request and builds its header list; needs nothing of the driver's.
std::expected<void, HttpFailure> describe_request(Transfer& transfer, std::string url, const HttpHeaders& headers) {
  if (url.find('\0') != std::string::npos) return std::unexpected(sending_failure("URL contains a NUL byte"));
  transfer.scheme = http_scheme(url);
  if (transfer.scheme.empty()) {
    return std::unexpected(sending_failure("invalid URL: the scheme must be http or https"));
  }
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find(':') != std::string::npos || name.find(' ') != std::string::npos ||
        !is_valid_header_text(name) || !is_valid_header_text(value)) {
      return std::unexpected(sending_failure(fmt::format("invalid HTTP header: {}", name)));
    }
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* extended = curl_slist_append(transfer.headers.get(), line.c_str());
    if (extended == nullptr) return std::unexpected(sending_failure("out of memory"));
    transfer.headers.release();
    transfer.headers.reset(extended);
  }
  transfer.host = connection_host(url);
  transfer.url = std::move(url);
  return {};
}

std::string curl_error_text(const Transfer& transfer, CURLcode result) {
  std::string_view text(transfer.error_text.data());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (text.empty()) text = curl_easy_strerror(result);
  // curl says only that it could not connect when the process had no descriptor left for the
  // socket: that is the cause worth reporting.
  if (result == CURLE_COULDNT_CONNECT && (transfer.socket_error == EMFILE || transfer.socket_error == ENFILE)) {
    const std::string_view cause =
        transfer.socket_error == EMFILE ? "too many open files" : "too many open files in the system";
    if (!text.ends_with(could_not_connect)) return fmt::format("{}: {}", text, cause);
    text.remove_suffix(could_not_connect.size());
    return fmt::format("{}{}", text, cause);
  }
  return std::string(text);
}

}  // namespace

struct HttpClient::Impl : std::enable_shared_from_this<HttpClient::Impl> {
  using Clock = asio::steady_timer::clock_type;
  Impl(asio::any_io_executor executor, HttpClientOptions client_options, ProxySettings proxy_settings,
       std::shared_ptr<HostConnectionSlots> host_slots, std::size_t driver_index)
      : home(std::move(executor)),
        timer(home),
        options(client_options),
        proxies(std::move(proxy_settings)),
        slots(std::move(host_slots)),
        index(driver_index) {}

  ~Impl() {
    if (multi != nullptr) {
      curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
      curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
      for (auto& [easy, transfer] : transfers) {
        curl_multi_remove_handle(multi, easy);
        release(*transfer);
        const auto stage = transfer->final_head_seen ? HttpFailureStage::reading : HttpFailureStage::sending;
        complete(transfer, std::unexpected(HttpFailure{stage, shut_down_failure().message}));
      }
      transfers.clear();
    }
    for (CURL* easy : idle_easy_handles) curl_easy_cleanup(easy);
    idle_easy_handles.clear();
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  [[nodiscard]] std::expected<void, ErrorChain> init_multi() {
    try {
      watch_set = std::make_unique<SocketWatchSet>(home, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->on_sockets_ready();
      });
    } catch (const std::exception& error) {
      return std::unexpected(ErrorChain{"builder error", {error.what()}});
    }
    // The set is the executor's from here on.
    asio::post(home, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->watch_set->notify_when_ready();
    });
    multi = curl_multi_init();
    if (multi == nullptr) return std::unexpected(ErrorChain{"builder error", {"curl_multi_init failed"}});
    const CURLMcode results[] = {
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::socket_callback),
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this),
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::timer_callback),
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this),
        // The host slots keep a driver below this already; it holds for a redirect's host too.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options.max_host_connections)),
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L),
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, max_cached_connections),
    };
    for (const CURLMcode result : results) {
      if (result != CURLM_OK) {
        return std::unexpected(ErrorChain{"builder error", {curl_multi_strerror(result)}});
      }
    }
    return {};
  }

  // An easy handle with every setting that is the same for all requests.
  [[nodiscard]] CURL* new_easy_handle() const {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return nullptr;
    const CURLcode results[] = {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L),
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowed_protocols),
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects),
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""),
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L),
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L),
        curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies.no_proxy.c_str()),
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes)),
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line),
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_bytes),
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::open_socket_callback),
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::close_socket_callback),
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this),
    };
    for (const CURLcode result : results) {
      if (result != CURLE_OK) {
        curl_easy_cleanup(easy);
        return nullptr;
      }
    }
    if (!options.trusted_certificates_pem.empty()) {
      curl_blob certificates{const_cast<char*>(options.trusted_certificates_pem.data()),
                             options.trusted_certificates_pem.size(), CURL_BLOB_COPY};
      if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &certificates) != CURLE_OK) {
        curl_easy_cleanup(easy);
        return nullptr;
      }
    }
    return easy;
  }

  // Points a handle at one transfer: everything that differs between requests.
  [[nodiscard]] static CURLcode aim(CURL* easy, Transfer& transfer) {
    const bool single_use = transfer.connection == ConnectionUse::single;
    const CURLcode results[] = {
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_text.data()),
        curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str()),
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transfer.timeout_ms),
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, transfer.timeout_ms),
        transfer.post_body ? curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                              static_cast<curl_off_t>(transfer.post_body->size()))
                           : curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L),
        transfer.post_body ? curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.post_body->data())
                           : CURLE_OK,
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get()),
        // A single-use request gets a new connection that nothing else shares (HTTP/1.1, where
        // HTTP/2 would let other requests on it and keep it open) and that is closed after it:
        // curl re-sends an HTTP/1.1 request by itself only when it went out on a reused
        // connection.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, single_use ? 1L : 0L),
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, single_use ? 1L : 0L),
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                         static_cast<long>(single_use ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS)),
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, transfer.follows_redirects() ? 1L : 0L),
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                         transfer.url_is_https() ? https_only : allowed_protocols),
        // Always set, even when empty, so that curl never reads the environment by itself.
        curl_easy_setopt(easy, CURLOPT_PROXY, transfer.proxy->c_str()),
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer),
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer),
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer),
    };
    for (const CURLcode result : results) {
      if (result != CURLE_OK) return result;
    }
    return CURLE_OK;
  }

  // On the driver's executor, with a host slot of this driver's taken for the transfer: it
  // starts with what is left of its total time-out (less any wait for the slot), or ends if
  // nothing is.
  void start(std::shared_ptr<Transfer> transfer) {
    if (transfer->cancelled) {
      settle(transfer, std::unexpected(cancelled_before_start()));
      return;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer->made);
    if (waited.count() >= transfer->timeout_ms) {
      settle(transfer, std::unexpected(queue_timeout_failure(transfer->timeout_ms)));
      return;
    }
    transfer->timeout_ms -= static_cast<long>(waited.count());
    transfer->proxy = &proxies.proxy_for_scheme(transfer->scheme);
    transfer->watch_set = watch_set.get();
    CURL* easy = nullptr;
    if (idle_easy_handles.empty()) {
      easy = new_easy_handle();
      if (easy == nullptr) {
        settle(transfer, std::unexpected(sending_failure("curl_easy_init failed")));
        return;
      }
    } else {
      easy = idle_easy_handles.back();
      idle_easy_handles.pop_back();
    }
    transfer->easy = easy;
    if (const CURLcode result = aim(easy, *transfer); result != CURLE_OK) {
      release(*transfer);
      settle(transfer, std::unexpected(sending_failure(curl_easy_strerror(result))));
      return;
    }
    if (const CURLMcode result = curl_multi_add_handle(multi, easy); result != CURLM_OK) {
      release(*transfer);
      settle(transfer, std::unexpected(sending_failure(curl_multi_strerror(result))));
      return;
    }
    transfers.emplace(easy, std::move(transfer));
  }

  // Takes the transfer's handle back (no longer in the multi handle) for the next request. Its
  // pointers into the transfer are cleared, so an idle handle refers to nothing that may die.
  void release(Transfer& transfer) {
    CURL* easy = std::exchange(transfer.easy, nullptr);
    if (easy == nullptr) return;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);  // also forgets a POST body
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
    transfer.watch_set = nullptr;
    if (idle_easy_handles.size() < max_idle_easy_handles) {
      idle_easy_handles.push_back(easy);
    } else {
      curl_easy_cleanup(easy);
    }
  }

  // Stores the outcome and wakes the caller, which resumes through its own executor.
  static void complete(const std::shared_ptr<Transfer>& transfer, Outcome outcome) {
    transfer->headers.reset();
    transfer->outcome = std::move(outcome);
    if (!transfer->waiter) return;
    asio::post(transfer->caller, [transfer] {
      auto waiter = std::move(transfer->waiter);
      waiter();
    });
  }

  // Gives the transfer's host slot back (to the next waiter, if any), then completes it.
  void settle(const std::shared_ptr<Transfer>& transfer, Outcome outcome) {
    if (transfer->driver.exchange(Transfer::no_driver) != Transfer::no_driver) slots->release(transfer->host, index);
    complete(transfer, std::move(outcome));
  }

  void finish(const std::shared_ptr<Transfer>& transfer_pointer, CURLcode result) {
    Transfer& transfer = *transfer_pointer;
    if (transfer.refused_scheme) {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      std::string message = fmt::format("{} redirects from https to {}, which is not followed",
                                        http_status_line(static_cast<unsigned>(status)), *transfer.refused_scheme);
      release(transfer);
      settle(transfer_pointer, std::unexpected(HttpFailure{HttpFailureStage::reading, std::move(message),
                                                           static_cast<unsigned>(status)}));
      return;
    }
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      release(transfer);
      settle(transfer_pointer, HttpResponse{static_cast<unsigned>(status), std::move(transfer.body)});
      return;
    }
    if (transfer.body_too_large || result == CURLE_FILESIZE_EXCEEDED) {
      // The status line has been read (a Content-Length over the cap is refused as soon as its
      // header is), so the failure carries the status.
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      release(transfer);
      settle(transfer_pointer, std::unexpected(HttpFailure{
                             HttpFailureStage::reading,
                             fmt::format("response body is larger than {} bytes", transfer.max_body_bytes),
                             static_cast<unsigned>(status)}));
      return;
    }
    const auto stage = transfer.final_head_seen ? HttpFailureStage::reading : HttpFailureStage::sending;
    long status = 0;
    if (transfer.final_head_seen) curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // After a redirect the first server has had the request, whatever became of the next one;
    // and a request written on a kept-alive connection that then died may have arrived before
    // curl's retry on a new connection failed.
    long redirects = 0;
    long request_bytes = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(transfer.easy, CURLINFO_REQUEST_SIZE, &request_bytes);
    HttpFailure failure{stage, curl_error_text(transfer, result), static_cast<unsigned>(status),
                        result == CURLE_OPERATION_TIMEDOUT};
    failure.nothing_sent =
        !transfer.final_head_seen && redirects == 0 && request_bytes == 0 && ended_before_connection(result);
    release(transfer);
    settle(transfer_pointer, std::unexpected(std::move(failure)));
  }

  // On the driver's executor: stops a transfer that is still running and fails its request.
  void abort(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->easy == nullptr) return;
    const auto found = transfers.find(transfer->easy);
    if (found == transfers.end() || found->second != transfer) return;
    transfers.erase(found);
    curl_multi_remove_handle(multi, transfer->easy);
    const auto stage = transfer->final_head_seen ? HttpFailureStage::reading : HttpFailureStage::sending;
    release(*transfer);
    settle(transfer, std::unexpected(cancelled_while_running(stage)));
  }

  // On the driver's executor: lets curl act on a socket event (or its time-outs) and completes what ended.
  void act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi, socket, events, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      const auto found = transfers.find(easy);
      if (found == transfers.end()) continue;
      const std::shared_ptr<Transfer> transfer = std::move(found->second);
      transfers.erase(found);
      curl_multi_remove_handle(multi, easy);
      finish(transfer, result);
    }
  }

  // Lets curl act on the sockets that are ready, then waits for more (at once if any are left).
  void on_sockets_ready() {
    watch_set->dispatch_ready([this](const SocketEvent& event) {
      act(event.socket, (event.readable ? CURL_CSELECT_IN : 0) | (event.writable ? CURL_CSELECT_OUT : 0) |
                            (event.error ? CURL_CSELECT_ERR : 0));
    });
    watch_set->notify_when_ready();
  }

  void on_socket(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
      watch_set->forget(socket);
    } else {
      watch_set->want(socket, (what & CURL_POLL_IN) != 0, (what & CURL_POLL_OUT) != 0);
    }
  }

  // Connection sockets are opened in the driver of the transfer that opens them.
  static curl_socket_t open_socket_callback(void* transfer_pointer, curlsocktype purpose, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(transfer_pointer);
    if (purpose != CURLSOCKTYPE_IPCXN || transfer == nullptr || transfer->watch_set == nullptr) {
      return CURL_SOCKET_BAD;
    }
    const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket < 0) {
      transfer->socket_error = errno;
      return CURL_SOCKET_BAD;
    }
    transfer->watch_set->opened(socket);
    return socket;
  }

  int on_close_socket(curl_socket_t socket) {
    watch_set->closing(socket);
    return ::close(socket);
  }

  static int close_socket_callback(void* self, curl_socket_t socket) {
    return static_cast<Impl*>(self)->on_close_socket(socket);
  }

  void on_timer(long timeout_ms) {
    if (timeout_ms < 0) {
      deadline = Clock::time_point::max();
      return;
    }
    if (timeout_ms == 0) {
      deadline = Clock::time_point::max();
      if (timeout_posted) return;
      timeout_posted = true;
      asio::post(home, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
          self->timeout_posted = false;
          self->act(CURL_SOCKET_TIMEOUT, 0);
        }
      });
      return;
    }
    deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (timer_armed && timer_expiry <= deadline) return;
    arm_timer(deadline);
  }

  void arm_timer(Clock::time_point when) {
    timer_armed = true;
    timer_expiry = when;
    timer.expires_at(when);
    timer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
      if (error) return;
      if (const auto self = weak.lock()) self->on_timer_expired();
    });
  }

  void on_timer_expired() {
    timer_armed = false;
    if (deadline == Clock::time_point::max()) return;
    if (Clock::now() < deadline) {
      arm_timer(deadline);
      return;
    }
    deadline = Clock::time_point::max();
    act(CURL_SOCKET_TIMEOUT, 0);
  }

  static int socket_callback(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<Impl*>(self)->on_socket(socket, what);
    return 0;
  }

  static int timer_callback(CURLM*, long timeout_ms, void* self) {
    static_cast<Impl*>(self)->on_timer(timeout_ms);
    return 0;
  }

  // Runs every call on the multi handle, one at a time. Requests awaited from it start at once.
  const asio::any_io_executor home;
  asio::steady_timer timer;
  // curl's next time-out, and when the timer fires. The timer is only moved earlier: a wake-up
  // before the deadline just waits again, so curl's frequent moves of its deadline cost nothing.
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point timer_expiry = Clock::time_point::max();
  bool timer_armed = false;
  bool timeout_posted = false;
  const HttpClientOptions options;
  const ProxySettings proxies;
  // The connection slots per host that all drivers of the client share, and this driver's place
  // among them.
  const std::shared_ptr<HostConnectionSlots> slots;
  const std::size_t index;
  CURLM* multi = nullptr;
  // Made with the multi handle; curl's sockets, including those it closes on its way out.
  std::unique_ptr<SocketWatchSet> watch_set;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers;
  std::vector<CURL*> idle_easy_handles;
};

namespace {

// A request's wait in line for a connection slot: it ends at the request's deadline unless a
// slot comes first. The slot may come on any thread, so the timer is touched under the lock.
struct LineWait {
  std::mutex mutex;
  std::optional<asio::steady_timer> timer;
  bool started = false;

  void end() {
    std::lock_guard lock(mutex);
    started = true;
    if (timer) timer->cancel();
  }
};

}  // namespace

struct HttpClient::Drivers {
  std::shared_ptr<HostConnectionSlots> slots;
  std::vector<std::shared_ptr<Impl>> all;

  // The index of the driver running on `executor`, if one does.
  [[nodiscard]] std::optional<std::size_t> index_on(const asio::any_io_executor& executor) const {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i]->home == executor) return i;
    }
    return std::nullopt;
  }

  // Starts a transfer that holds a slot of `driver` from the driver's own executor.
  void start_on(std::size_t driver, const std::shared_ptr<Transfer>& transfer) const {
    transfer->driver = driver;
    asio::post(all[driver]->home, [weak = std::weak_ptr<Impl>(all[driver]), transfer] {
      if (const auto self = weak.lock()) {
        self->start(transfer);
      } else {
        Impl::complete(transfer, std::unexpected(shut_down_failure()));
      }
    });
  }
};

std::expected<std::shared_ptr<HttpClient>, ErrorChain> HttpClient::create(asio::any_io_executor executor,
                                                                          HttpClientOptions options) {
  return create(std::vector<asio::any_io_executor>{std::move(executor)}, options);
}

std::expected<std::shared_ptr<HttpClient>, ErrorChain> HttpClient::create(
    const std::vector<asio::any_io_executor>& executors, HttpClientOptions options) {
  // libcurl's process-wide initialisation; done once, before the first handle exists.
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK) {
    return std::unexpected(ErrorChain{"builder error", {curl_easy_strerror(global_init)}});
  }
  if (executors.empty()) return std::unexpected(ErrorChain{"builder error", {"no executor"}});
  try {
    const ProxySettings proxies = proxy_settings_from_environment();
    auto drivers = std::make_shared<Drivers>();
    drivers->slots = std::make_shared<HostConnectionSlots>(executors.size(), options.max_host_connections);
    for (const asio::any_io_executor& executor : executors) {
      auto impl = std::make_shared<Impl>(executor, options, proxies, drivers->slots, drivers->all.size());
      if (auto initialised = impl->init_multi(); !initialised) return std::unexpected(std::move(initialised.error()));
      drivers->all.push_back(std::move(impl));
    }
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(drivers)));
  } catch (const std::exception& error) {
    return std::unexpected(ErrorChain{"builder error", {error.what()}});
  }
}

HttpClient::HttpClient(std::shared_ptr<Drivers> drivers) : drivers_(std::move(drivers)) {}

// Requests still waiting for a slot fail at once; running ones fail as their drivers go.
HttpClient::~HttpClient() { drivers_->slots->drain(); }

struct HttpClient::Request {
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> post_body;
  std::optional<std::chrono::milliseconds> total_timeout;
  ConnectionUse connection = ConnectionUse::pooled;
  Redirects redirects = Redirects::follow;
};

asio::awaitable<std::expected<HttpResponse, HttpFailure>> HttpClient::get(std::string url, HttpHeaders headers,
                                                                          Redirects redirects) const {
  return send(Request{std::move(url), std::move(headers), std::nullopt, std::nullopt, ConnectionUse::pooled,
                      redirects});
}

asio::awaitable<std::expected<HttpResponse, HttpFailure>> HttpClient::post(
    std::string url, HttpHeaders headers, std::string body, std::chrono::milliseconds total_timeout,
    ConnectionUse connection) const {
  return send(Request{std::move(url), std::move(headers), std::move(body), total_timeout, connection});
}

asio::awaitable<std::expected<HttpResponse, HttpFailure>> HttpClient::send(Request request) const {
  const asio::any_io_executor caller = co_await asio::this_coro::executor;
  const std::optional<std::size_t> own_driver = drivers_->index_on(caller);
  const std::size_t home = own_driver.value_or(0);
  const HttpClientOptions& options = drivers_->all[home]->options;
  const auto transfer = std::make_shared<Transfer>(caller, options.max_body_bytes);
  if (auto described = describe_request(*transfer, std::move(request.url), request.headers); !described) {
    co_return std::unexpected(std::move(described.error()));
  }
  transfer->post_body = std::move(request.post_body);
  transfer->connection = request.connection;
  transfer->redirects = request.redirects;
  transfer->timeout_ms = static_cast<long>(request.total_timeout.value_or(options.total_timeout).count());
  transfer->made = asio::steady_timer::clock_type::now();

  // The initiation runs once this coroutine is suspended, so the handler is stored before any
  // driver can see the transfer. With a slot free on the caller's own driver it starts right
  // here; on another driver it is posted there; without one it waits in line.
  auto initiation = [weak = std::weak_ptr<Drivers>(drivers_), transfer, home, on_home = own_driver.has_value()](
                        auto handler) {
    // A cancellation arrives on the caller's executor, as does the resumption that clears it.
    auto cancellation = asio::get_associated_cancellation_slot(handler);
    transfer->waiter = [handler = std::move(handler), cancellation]() mutable {
      if (cancellation.is_connected()) cancellation.clear();
      std::move(handler)();
    };
    const auto drivers = weak.lock();
    if (!drivers) {
      Impl::complete(transfer, std::unexpected(shut_down_failure()));
      return;
    }
    const auto wait = std::make_shared<LineWait>();
    auto when_slot_free = [weak, transfer, wait](std::size_t driver) {
      wait->end();
      const auto still = weak.lock();
      if (!still || driver == HostConnectionSlots::shut_down) {
        Impl::complete(transfer, std::unexpected(shut_down_failure()));
        return;
      }
      still->start_on(driver, transfer);
    };
    const HostConnectionSlots::Admission admission =
        drivers->slots->admit(transfer->host, home, std::move(when_slot_free));
    if (cancellation.is_connected()) {
      // Out of line if it still waits there, else stopped on the driver it went to; one that has
      // not started yet sees `cancelled` when it would.
      std::optional<std::uint64_t> ticket;
      if (!admission.driver) ticket = admission.ticket;
      cancellation.assign([weak, transfer, wait, ticket](asio::cancellation_type) {
        transfer->cancelled = true;
        const auto drivers = weak.lock();
        if (!drivers) return;
        if (ticket && drivers->slots->withdraw(transfer->host, *ticket)) {
          wait->end();
          Impl::complete(transfer, std::unexpected(cancelled_before_start()));
          return;
        }
        const std::size_t driver = transfer->driver;
        if (driver >= drivers->all.size()) return;
        asio::post(drivers->all[driver]->home, [driver_weak = std::weak_ptr<Impl>(drivers->all[driver]), transfer] {
          if (const auto self = driver_weak.lock()) self->abort(transfer);
        });
      });
    }
    if (admission.driver) {
      if (*admission.driver == home && on_home) {
        transfer->driver = home;
        drivers->all[home]->start(transfer);
      } else {
        drivers->start_on(*admission.driver, transfer);
      }
      return;
    }
    std::lock_guard lock(wait->mutex);
    if (wait->started) return;
    asio::steady_timer& timer = wait->timer.emplace(transfer->caller);
    timer.expires_at(transfer->made + std::chrono::milliseconds(transfer->timeout_ms));
    timer.async_wait([slots = drivers->slots, transfer, wait, ticket = admission.ticket](
                         const boost::system::error_code& error) {
      if (error) return;
      if (slots->withdraw(transfer->host, ticket)) {
        Impl::complete(transfer, std::unexpected(queue_timeout_failure(transfer->timeout_ms)));
      }
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
  co_return std::move(transfer->outcome);
}

}  // namespace zolva

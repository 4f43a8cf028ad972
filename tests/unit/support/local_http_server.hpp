// Small HTTP/1.1 servers on 127.0.0.1 for the HTTP client's tests, scripted per test, and a
// multi-threaded runtime for the client side.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zolva::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Reads the next request head (through the blank line) from the connection. Bytes after it
// stay in `buffer`. nullopt when the peer closed the connection first.
inline asio::awaitable<std::optional<std::string>> read_request_head(tcp::socket& socket, std::string& buffer) {
  auto [error, size] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                       asio::as_tuple(asio::use_awaitable));
  if (error) co_return std::nullopt;
  std::string head = buffer.substr(0, size);
  buffer.erase(0, size);
  co_return head;
}

// Reads the body that the head's Content-Length announces (none without one), taking the bytes
// already in `buffer` first and leaving any after it there. nullopt when the peer closed the
// connection first.
inline asio::awaitable<std::optional<std::string>> read_request_body(tcp::socket& socket, std::string_view head,
                                                                    std::string& buffer) {
  const auto at = head.find("Content-Length: ");
  const std::size_t length = at == std::string_view::npos ? 0 : std::stoul(std::string(head.substr(at + 16)));
  if (buffer.size() < length) {
    auto [error, size] = co_await asio::async_read(socket, asio::dynamic_buffer(buffer),
                                                   asio::transfer_exactly(length - buffer.size()),
                                                   asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::nullopt;
  }
  std::string body = buffer.substr(0, length);
  buffer.erase(0, length);
  co_return body;
}

inline asio::awaitable<void> write_text(tcp::socket& socket, std::string text) {
  co_await asio::async_write(socket, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
}

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A complete HTTP/1.1 response with a Content-Length header. `extra_headers` are whole lines,
// each ending in "\r\n".
inline std::string http_response(unsigned status, std::string_view body, std::string_view extra_headers = "") {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

// The request line of a recorded head, without its line break.
inline std::string request_line(std::string_view head) { return std::string(head.substr(0, head.find("\r\n"))); }

// A server on 127.0.0.1 with a port of the system's choice and a thread of its own. Each
// accepted connection runs `serve_connection`. Stopped and joined on destruction.
class LocalServer {
 public:
  using Connection = std::function<asio::awaitable<void>(tcp::socket, LocalServer&)>;

  explicit LocalServer(Connection serve_connection)
      : serve_connection_(std::move(serve_connection)),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~LocalServer() {
    io_.stop();
    thread_.join();
  }

  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  [[nodiscard]] unsigned short port() const { return port_; }
  [[nodiscard]] std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::string url(std::string_view path) const { return "http://" + authority() + std::string(path); }
  [[nodiscard]] std::string https_url(std::string_view path) const {
    return "https://" + authority() + std::string(path);
  }
  [[nodiscard]] int connections_accepted() const { return accepted_.load(); }

  void record(std::string head) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(head));
  }
  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      ++accepted_;
      asio::co_spawn(io_, serve_connection_(std::move(socket), *this), asio::detached);
    }
  }

  Connection serve_connection_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = acceptor_.local_endpoint().port();
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Answers every request of a connection (keep-alive) with `respond(head)`, after `delay`, and
// records each head.
inline LocalServer::Connection answer_with(std::function<std::string(const std::string& head)> respond,
                                           std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  return [respond = std::move(respond), delay](tcp::socket socket, LocalServer& server) -> asio::awaitable<void> {
    std::string buffer;
    while (auto head = co_await read_request_head(socket, buffer)) {
      server.record(*head);
      if (delay.count() > 0) co_await sleep_for(delay);
      co_await write_text(socket, respond(*head));
    }
  };
}

// Answers every request with the same response.
inline LocalServer::Connection answer_always(std::string response) {
  return answer_with([response = std::move(response)](const std::string&) { return response; });
}

// Reads the request head, writes `first_part` and then keeps the connection open without writing
// anything more (until the server stops), or closes it when `then_close` is set.
inline LocalServer::Connection answer_partly(std::string first_part, bool then_close) {
  return [first_part = std::move(first_part), then_close](tcp::socket socket,
                                                          LocalServer& server) -> asio::awaitable<void> {
    std::string buffer;
    auto head = co_await read_request_head(socket, buffer);
    if (!head) co_return;
    server.record(*head);
    if (!first_part.empty()) co_await write_text(socket, first_part);
    if (then_close) co_return;
    co_await sleep_for(std::chrono::minutes(5));
  };
}

// A port on 127.0.0.1 that refuses connections for as long as this lives: it is bound but not
// listening, so no other socket can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : socket_(io_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(socket_.local_endpoint().port()); }

 private:
  asio::io_context io_;
  tcp::socket socket_;
};

// A TLS server context whose certificate for 127.0.0.1 is signed by nobody but itself, made
// afresh (P-256 key, valid for a day). The certificate's PEM text goes to `certificate_pem` if
// given, for a client that is to trust it.
inline asio::ssl::context self_signed_tls_context(std::string* certificate_pem = nullptr) {
  asio::ssl::context context(asio::ssl::context::tls_server);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX extension_context;
  X509V3_set_ctx_nodb(&extension_context);
  X509V3_set_ctx(&extension_context, certificate, certificate, nullptr, nullptr, 0);
  if (X509_EXTENSION* alt_name =
          X509V3_EXT_conf_nid(nullptr, &extension_context, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(certificate, alt_name, -1);
    X509_EXTENSION_free(alt_name);
  }
  X509_sign(certificate, key, EVP_sha256());
  if (certificate_pem != nullptr) {
    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem, &data);
    certificate_pem->assign(data, static_cast<std::size_t>(size));
    BIO_free(pem);
  }
  SSL_CTX_use_certificate(context.native_handle(), certificate);
  SSL_CTX_use_PrivateKey(context.native_handle(), key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return context;
}

// Completes a TLS handshake on each connection (if the client goes on with it), then answers
// every request of the connection (keep-alive) with `respond(head)` and records each head.
inline LocalServer::Connection answer_over_tls_with(std::shared_ptr<asio::ssl::context> context,
                                                    std::function<std::string(const std::string& head)> respond) {
  return [context, respond = std::move(respond)](tcp::socket socket, LocalServer& server) -> asio::awaitable<void> {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *context);
    auto [handshake_error] =
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (handshake_error) co_return;
    std::string buffer;
    for (;;) {
      auto [read_error, size] = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                                asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;
      std::string head = buffer.substr(0, size);
      buffer.erase(0, size);
      server.record(head);
      const std::string response = respond(head);
      auto [write_error, written] =
          co_await asio::async_write(stream, asio::buffer(response), asio::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  };
}

// Answers every request over TLS with the same response.
inline LocalServer::Connection answer_over_tls(std::shared_ptr<asio::ssl::context> context, std::string response) {
  return answer_over_tls_with(std::move(context), [response = std::move(response)](const std::string&) { return response; });
}

// The client side: an io_context run by several threads until destruction.
class ClientRuntime {
 public:
  explicit ClientRuntime(int thread_count = 4) {
    for (int i = 0; i < thread_count; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~ClientRuntime() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  ClientRuntime(const ClientRuntime&) = delete;
  ClientRuntime& operator=(const ClientRuntime&) = delete;

  [[nodiscard]] asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs the coroutine on the runtime and waits for its result.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
};

// Sets or removes environment variables for its lifetime and restores the old values after.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }
  // Removes every proxy variable, so that requests to 127.0.0.1 go straight to the server.
  void clear_proxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unset(name);
    }
  }

 private:
  void save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zolva::test

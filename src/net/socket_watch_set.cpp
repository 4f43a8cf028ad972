#include "net/socket_watch_set.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include <boost/asio/post.hpp>

namespace zolva {
namespace asio = boost::asio;

namespace {

int new_epoll_set() {
  const int descriptor = ::epoll_create1(EPOLL_CLOEXEC);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  return descriptor;
}

std::uint64_t key_of(int socket, std::uint32_t generation) {
  return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(socket);
}

}  // namespace

// What the reactor's completion and a posted call share with the set: they may run after it is
// gone, and then call nothing.
struct SocketWatchSet::Notice {
  asio::any_io_executor executor;
  std::function<void()> on_ready;
  bool waiting = false;  // the reactor waits on the epoll set's descriptor
  bool posted = false;   // a call of `on_ready` is posted
  std::atomic<bool> ended = false;
};

SocketWatchSet::SocketWatchSet(const asio::any_io_executor& executor, std::function<void()> on_ready)
    : epoll_(executor, new_epoll_set()), notice_(std::make_shared<Notice>()) {
  notice_->executor = executor;
  notice_->on_ready = std::move(on_ready);
}

SocketWatchSet::~SocketWatchSet() { notice_->ended = true; }

void SocketWatchSet::register_socket(int socket, Wanted& wanted) {
  const int fd = epoll_.native_handle();
  if (!wanted.read && !wanted.write) {
    // Even an empty interest reports hang-ups and errors, over and over: leave the set instead.
    if (wanted.registered) ::epoll_ctl(fd, EPOLL_CTL_DEL, socket, nullptr);
    wanted.registered = false;
    return;
  }
  epoll_event event{};
  event.events = (wanted.read ? EPOLLIN : 0u) | (wanted.write ? EPOLLOUT : 0u);
  event.data.u64 = key_of(socket, wanted.generation);
  // The kernel may have dropped the socket (closed) or hold it already; either way try the other.
  int result = ::epoll_ctl(fd, wanted.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event);
  if (result != 0 && errno == ENOENT) result = ::epoll_ctl(fd, EPOLL_CTL_ADD, socket, &event);
  if (result != 0 && errno == EEXIST) result = ::epoll_ctl(fd, EPOLL_CTL_MOD, socket, &event);
  // A socket the kernel will not watch (closed meanwhile, or no memory left) stays unregistered:
  // its transfer then ends at its time-out.
  wanted.registered = result == 0;
}

void SocketWatchSet::want(int socket, bool read, bool write) {
  auto [found, added] = sockets_.try_emplace(socket);
  Wanted& wanted = found->second;
  if (added) wanted.generation = ++last_generation_;
  wanted.read = read;
  wanted.write = write;
  register_socket(socket, wanted);
}

void SocketWatchSet::forget(int socket) {
  const auto found = sockets_.find(socket);
  if (found == sockets_.end()) return;
  if (found->second.registered) ::epoll_ctl(epoll_.native_handle(), EPOLL_CTL_DEL, socket, nullptr);
  sockets_.erase(found);
}

void SocketWatchSet::opened(int socket) {
  const auto found = sockets_.find(socket);
  if (found == sockets_.end()) return;
  // The socket this number named before was closed without a word: its registration went with it.
  Wanted& wanted = found->second;
  wanted.generation = ++last_generation_;
  wanted.registered = false;
  register_socket(socket, wanted);
}

void SocketWatchSet::closing(int socket) {
  const auto found = sockets_.find(socket);
  if (found == sockets_.end() || !found->second.registered) return;
  ::epoll_ctl(epoll_.native_handle(), EPOLL_CTL_DEL, socket, nullptr);
  found->second.registered = false;
}

std::size_t SocketWatchSet::take_ready(std::array<epoll_event, batch_size>& batch) {
  int count = 0;
  do {
    count = ::epoll_wait(epoll_.native_handle(), batch.data(), static_cast<int>(batch.size()), 0);
  } while (count < 0 && errno == EINTR);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::optional<SocketEvent> SocketWatchSet::still_current(const epoll_event& ready) const {
  const std::uint64_t key = ready.data.u64;
  const int socket = static_cast<int>(key & 0xffffffffu);
  const auto found = sockets_.find(socket);
  if (found == sockets_.end()) return std::nullopt;
  const Wanted& wanted = found->second;
  if (!wanted.registered || key_of(socket, wanted.generation) != key) return std::nullopt;
  const bool broken = (ready.events & (EPOLLHUP | EPOLLERR)) != 0;
  SocketEvent event;
  event.socket = socket;
  event.readable = wanted.read && ((ready.events & EPOLLIN) != 0 || broken);
  event.writable = wanted.write && ((ready.events & EPOLLOUT) != 0 || broken);
  event.error = (ready.events & EPOLLERR) != 0;
  if (!event.readable && !event.writable && !event.error) return std::nullopt;
  return event;
}

void SocketWatchSet::notify_when_ready() {
  Notice& notice = *notice_;
  if (!notice.waiting) {
    notice.waiting = true;
    epoll_.async_wait(asio::posix::descriptor_base::wait_read,
                      [notice = notice_](const boost::system::error_code& error) {
                        notice->waiting = false;
                        // Any other error is the reactor's, not a socket's: look at the set anyway.
                        if (error != asio::error::operation_aborted && !notice->ended) notice->on_ready();
                      });
  }
  // The reactor reports changes, and hears of none for a socket that stayed ready since the last
  // look (or that became ready while its thread, if another, found no wait armed): ask the set.
  if (notice.posted) return;
  pollfd probe{epoll_.native_handle(), POLLIN, 0};
  if (::poll(&probe, 1, 0) <= 0) return;
  notice.posted = true;
  asio::post(notice.executor, [notice = notice_] {
    notice->posted = false;
    if (!notice->ended) notice->on_ready();
  });
}

}  // namespace zolva

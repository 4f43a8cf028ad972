// The sockets one curl multi handle wants watched, and what it waits for on each, kept in an
// epoll set of the driver's own. The set is level-triggered: a socket is reported for as long as
// it is ready and wanted, so readiness that came before a wait was armed, or while no wait was
// armed, is never lost. The Asio reactor watches only the set's own descriptor.
//
// Per socket number the set holds what curl last asked for (read, write, both, none) until curl
// forgets the socket. The kernel drops a socket from the epoll set when it is closed; curl closes
// some sockets without saying so (a connection attempt it gives up), and may then get the same
// number for its next socket and, believing nothing changed, never ask again. So when a socket is
// opened under a number the set still holds, it is registered with what curl asked for last.
// Each registration carries a generation, so that an event read for a socket that was closed and
// replaced before it was handled is dropped.
//
// Not thread-safe: every call, and `on_ready`, runs on the executor given at construction, which
// runs one handler at a time.
#pragma once

#include <sys/epoll.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace zolva {

struct SocketEvent {
  int socket = -1;
  bool readable = false;  // also on a hang-up or an error, when reading is wanted
  bool writable = false;  // also on a hang-up or an error, when writing is wanted
  bool error = false;
};

class SocketWatchSet {
 public:
  // Events read from the kernel in one look; any left over are seen by `notify_when_ready`.
  static constexpr std::size_t batch_size = 64;

  // `on_ready` runs on `executor` whenever some socket of the set may be ready, after
  // `notify_when_ready`; it is not called after the set is destroyed. Throws std::system_error
  // when the kernel refuses an epoll set.
  SocketWatchSet(const boost::asio::any_io_executor& executor, std::function<void()> on_ready);
  ~SocketWatchSet();
  SocketWatchSet(const SocketWatchSet&) = delete;
  SocketWatchSet& operator=(const SocketWatchSet&) = delete;

  // What is now wanted of `socket`; neither direction keeps it known but unwatched.
  void want(int socket, bool read, bool write);
  // The socket is no longer watched or known.
  void forget(int socket);
  // A socket was just opened under this number: if the number is still known, the socket is
  // watched for what was wanted of it last.
  void opened(int socket);
  // The socket is about to be closed; what was wanted of its number stays known.
  void closing(int socket);

  // Calls `handle(event)` for the watched sockets that are ready now, at most `batch_size` of
  // them. Each socket is checked against the set just before its call, so one that a call before
  // it forgot or replaced is skipped.
  template <class Handle>
  void dispatch_ready(Handle&& handle) {
    std::array<epoll_event, batch_size> batch;
    const std::size_t count = take_ready(batch);
    for (std::size_t i = 0; i < count; ++i) {
      if (const std::optional<SocketEvent> event = still_current(batch[i])) handle(*event);
    }
  }

  // Arranges one call of `on_ready` once some socket may be ready, at once (posted) if one is.
  // Calls made while one is pending add nothing.
  void notify_when_ready();

  [[nodiscard]] bool watches(int socket) const { return sockets_.contains(socket); }

 private:
  struct Wanted {
    bool read = false;
    bool write = false;
    std::uint32_t generation = 0;
    bool registered = false;  // in the kernel's set under `generation`
  };
  struct Notice;

  void register_socket(int socket, Wanted& wanted);
  [[nodiscard]] std::size_t take_ready(std::array<epoll_event, batch_size>& batch);
  // `ready.data` holds the socket and the generation it was registered under.
  [[nodiscard]] std::optional<SocketEvent> still_current(const epoll_event& ready) const;

  boost::asio::posix::stream_descriptor epoll_;
  const std::shared_ptr<Notice> notice_;
  std::unordered_map<int, Wanted> sockets_;
  std::uint32_t last_generation_ = 0;
};

}  // namespace zolva

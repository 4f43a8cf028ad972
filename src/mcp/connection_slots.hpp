// The hosted server's connection count, and the choice of which connection gives way at the cap.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace zolva {

class ConnectionSlots;

// One admitted connection's place. Safe to use from the connection's own thread while other
// threads admit connections; gives the place back when destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot();

  // The connection waits for a request head: it may be displaced from now on.
  void wait_for_request();
  // A request head has arrived. False when the connection was displaced meanwhile; it must
  // then close.
  [[nodiscard]] bool begin_request();

 private:
  friend class ConnectionSlots;
  ConnectionSlot(std::shared_ptr<ConnectionSlots> owner, std::function<void()> displace);

  std::shared_ptr<ConnectionSlots> owner_;
  std::function<void()> displace_;  // called once, on the admitting thread, when displaced
  ConnectionSlot* older_ = nullptr;  // neighbours in the list of waiting connections
  ConnectionSlot* newer_ = nullptr;
  bool waiting_ = false;
  bool displaced_ = false;  // holds no place: displaced, or never admitted
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  [[nodiscard]] static std::shared_ptr<ConnectionSlots> create(std::size_t capacity);

  // A place for a new connection, which starts out waiting for its first request. At the cap,
  // the connection that has waited longest gives way: its `displace` is called (from this
  // thread) and its place goes to the new one. Null when every connection has a request in
  // progress.
  [[nodiscard]] std::unique_ptr<ConnectionSlot> admit(std::function<void()> displace);

  [[nodiscard]] std::size_t size() const;

 private:
  friend class ConnectionSlot;
  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity) {}
  void link(ConnectionSlot& slot);    // as the newest waiting connection
  void unlink(ConnectionSlot& slot);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t count_ = 0;
  ConnectionSlot* oldest_ = nullptr;  // the waiting connections, oldest first
  ConnectionSlot* newest_ = nullptr;
};

}  // namespace zolva

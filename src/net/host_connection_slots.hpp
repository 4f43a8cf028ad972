// Connection slots per host, shared by the HTTP client's drivers (one curl multi handle each),
// so that the whole process holds at most a fixed number of connections to one host, however
// many drivers there are.
//
// A slot, once a driver has taken it, stays with that driver: a driver runs at most as many
// requests to a host at once as it has slots for it, so the connections it opens or keeps to
// that host never outnumber them. A request runs on its own driver when that driver has a free
// slot, else on one that has, else takes a new slot while any are left; otherwise it waits in
// line, and the next slot that comes free starts it on the driver that freed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zolva {

class HostConnectionSlots {
 public:
  // Called with the driver a waiting request is to run on once it has a slot, or with
  // `shut_down` when the slots are drained. Called outside the lock, from the thread that
  // frees the slot.
  using Start = std::function<void(std::size_t driver)>;
  static constexpr std::size_t shut_down = std::numeric_limits<std::size_t>::max();

  struct Admission {
    std::optional<std::size_t> driver;  // run now on this driver; absent: waiting in line
    std::uint64_t ticket = 0;           // names the waiting request to `withdraw`
  };

  HostConnectionSlots(std::size_t drivers, std::size_t per_host);

  // A request to `host` made on driver `home`. `start` is kept only when the request waits.
  [[nodiscard]] Admission admit(const std::string& host, std::size_t home, Start start);
  // A request to `host` that ran on `driver` has ended: its slot starts the first waiter there.
  void release(const std::string& host, std::size_t driver);
  // Takes a waiting request out of line; false when it has been started (or drained) already.
  [[nodiscard]] bool withdraw(const std::string& host, std::uint64_t ticket);
  // Ends every wait: each waiter's `start` is called with `shut_down`.
  void drain();

 private:
  struct Host {
    explicit Host(std::size_t drivers) : owned(drivers, 0), running(drivers, 0) {}
    std::vector<std::size_t> owned;    // slots each driver holds
    std::vector<std::size_t> running;  // requests each driver runs
    std::size_t taken = 0;             // slots held by any driver
    // Waiting requests by ticket; tickets grow, so the first is the one that waited longest.
    std::map<std::uint64_t, Start> line;
  };

  const std::size_t drivers_;
  const std::size_t per_host_;
  std::mutex mutex_;
  std::unordered_map<std::string, Host> hosts_;
  std::uint64_t last_ticket_ = 0;
};

}  // namespace zolva

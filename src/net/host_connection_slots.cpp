/*
 * Counts, per host and under one mutex, the slots each driver owns and the requests it runs. A
 * request is either given a driver at once or has its callback queued under a ticket. Each request
 * that got a driver needs one later release, which frees the slot or hands it to the oldest
 * waiter.
 */
#include "net/host_connection_slots.hpp"

#include <algorithm>
#include <utility>

namespace zolva {

// Zero is raised to one, so driver 0 exists as the fallback home.
HostConnectionSlots::HostConnectionSlots(std::size_t drivers, std::size_t per_host)
    : drivers_(std::max<std::size_t>(drivers, 1)), per_host_(std::max<std::size_t>(per_host, 1)) {}

HostConnectionSlots::Admission HostConnectionSlots::admit(const std::string& host, std::size_t home, Start start) {
  std::lock_guard lock(mutex_);
  if (home >= drivers_) home = 0;
  Host& slots = hosts_.try_emplace(host, drivers_).first->second;
  const auto run_on = [&slots](std::size_t driver) {
    ++slots.running[driver];
    return Admission{driver, 0};
  };
  // While others wait, a newcomer joins the line instead of overtaking them.
  if (slots.line.empty()) {
    if (slots.running[home] < slots.owned[home]) return run_on(home);
    if (slots.taken < per_host_) {
      ++slots.owned[home];
      ++slots.taken;
      return run_on(home);
    }
    for (std::size_t driver = 0; driver < drivers_; ++driver) {
      if (slots.running[driver] < slots.owned[driver]) return run_on(driver);
    }
  }
  const std::uint64_t ticket = ++last_ticket_;
  slots.line.emplace(ticket, std::move(start));
  return Admission{std::nullopt, ticket};
}

void HostConnectionSlots::release(const std::string& host, std::size_t driver) {
  Start next;
  {
    std::lock_guard lock(mutex_);
    const auto found = hosts_.find(host);
    if (found == hosts_.end() || driver >= drivers_) return;
    Host& slots = found->second;
    if (slots.line.empty()) {
      if (slots.running[driver] > 0) --slots.running[driver];
      return;
    }
    // The slot passes straight to the first waiter, on the same driver.
    next = std::move(slots.line.begin()->second);
    slots.line.erase(slots.line.begin());
  }
  // The count in `running` stands, since the waiter replaces the ended request. The non-recursive
  // mutex is free by now, so the callback may call back in.
  next(driver);
}

bool HostConnectionSlots::withdraw(const std::string& host, std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  const auto found = hosts_.find(host);
  // Whoever erases the entry first, here or in release, settles the wait.
  return found != hosts_.end() && found->second.line.erase(ticket) != 0;
}

void HostConnectionSlots::drain() {
  std::vector<Start> waiting;
  {
    std::lock_guard lock(mutex_);
    for (auto& [name, slots] : hosts_) {
      for (auto& [ticket, start] : slots.line) waiting.push_back(std::move(start));
      slots.line.clear();
    }
  }
  for (Start& start : waiting) start(shut_down);
}

}  // namespace zolva

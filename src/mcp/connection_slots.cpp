/*
 * Caps the number of open connections while letting new ones push out idle ones. Idle slots form a
 * linked list from oldest to newest; a slot leaves it while a request runs and rejoins at the
 * newest end. All slots share the owner's mutex, which guards the count, the list and the flags.
 */
#include "mcp/connection_slots.hpp"

#include <utility>

namespace zolva {

ConnectionSlot::ConnectionSlot(std::shared_ptr<ConnectionSlots> owner, std::function<void()> displace)
    : owner_(std::move(owner)), displace_(std::move(displace)) {}

// A displaced slot must not lower the count, because its place now belongs to another connection.
ConnectionSlot::~ConnectionSlot() {
  const std::lock_guard lock(owner_->mutex_);
  if (displaced_) return;  // its place was handed on already
  if (waiting_) owner_->unlink(*this);
  --owner_->count_;
}

void ConnectionSlot::wait_for_request() {
  const std::lock_guard lock(owner_->mutex_);
  if (displaced_ || waiting_) return;
  owner_->link(*this);
}

bool ConnectionSlot::begin_request() {
  const std::lock_guard lock(owner_->mutex_);
  if (displaced_) return false;
  if (waiting_) owner_->unlink(*this);
  return true;
}

std::shared_ptr<ConnectionSlots> ConnectionSlots::create(std::size_t capacity) {
  return std::shared_ptr<ConnectionSlots>(new ConnectionSlots(capacity));
}

// With capacity 2 and idle A and B, a request on A leaves only B in the list; admitting C then
// displaces B and the count stays 2. With capacity 0 nothing is ever admitted.
std::unique_ptr<ConnectionSlot> ConnectionSlots::admit(std::function<void()> displace) {
  std::function<void()> displace_oldest;
  // Declared outside the locked block because its destructor takes the same mutex: on the null
  // return the lock is released first.
  std::unique_ptr<ConnectionSlot> slot(new ConnectionSlot(shared_from_this(), std::move(displace)));
  {
    const std::lock_guard lock(mutex_);
    if (count_ >= capacity_) {
      if (oldest_ == nullptr) {
        slot->displaced_ = true;  // it never held a place
        return nullptr;
      }
      ConnectionSlot& victim = *oldest_;
      unlink(victim);
      victim.displaced_ = true;
      displace_oldest = std::move(victim.displace_);
    } else {
      ++count_;
    }
    link(*slot);
  }
  // Called after unlocking, so the callback may itself use the slots without deadlock. It was
  // moved out of the victim, whose slot may be gone by now.
  if (displace_oldest) displace_oldest();
  return slot;
}

std::size_t ConnectionSlots::size() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

void ConnectionSlots::link(ConnectionSlot& slot) {
  slot.older_ = newest_;
  slot.newer_ = nullptr;
  if (newest_ != nullptr) {
    newest_->newer_ = &slot;
  } else {
    oldest_ = &slot;
  }
  newest_ = &slot;
  slot.waiting_ = true;
}

// At either end of the list the missing neighbour is replaced by the owner's oldest_ or newest_
// pointer.
void ConnectionSlots::unlink(ConnectionSlot& slot) {
  (slot.older_ != nullptr ? slot.older_->newer_ : oldest_) = slot.newer_;
  (slot.newer_ != nullptr ? slot.newer_->older_ : newest_) = slot.older_;
  slot.older_ = slot.newer_ = nullptr;
  slot.waiting_ = false;
}

}  // namespace zolva

// The memory that request bodies in progress may hold together, shared by every connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace zolva {

class BodyMemory {
 public:
  explicit BodyMemory(std::size_t capacity) : free_(capacity) {}
  BodyMemory(const BodyMemory&) = delete;
  BodyMemory& operator=(const BodyMemory&) = delete;

  // A share of the memory, given back when destroyed. Empty (`held() == 0`) when nothing was
  // asked for or it did not fit.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept
        : memory_(std::exchange(other.memory_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Share& operator=(Share&& other) noexcept {
      if (this != &other) {
        release();
        memory_ = std::exchange(other.memory_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    ~Share() { release(); }
    [[nodiscard]] std::size_t held() const { return bytes_; }

   private:
    friend class BodyMemory;
    Share(BodyMemory* memory, std::size_t bytes) : memory_(memory), bytes_(bytes) {}
    void release() {
      if (memory_ != nullptr) memory_->free_.fetch_add(bytes_, std::memory_order_relaxed);
      memory_ = nullptr;
      bytes_ = 0;
    }
    BodyMemory* memory_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // `bytes` of the memory, or nothing when fewer are free.
  [[nodiscard]] bool reserve(std::size_t bytes, Share& share) {
    std::size_t free = free_.load(std::memory_order_relaxed);
    do {
      if (free < bytes) return false;
    } while (!free_.compare_exchange_weak(free, free - bytes, std::memory_order_relaxed));
    share = Share(this, bytes);
    return true;
  }

  [[nodiscard]] std::size_t free_bytes() const { return free_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> free_;
};

}  // namespace zolva

// platform/runtime/countdown.hpp - a one-shot count that threads wait to reach zero.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace platform::runtime {

/// Waits, blocking, until `count_down` has been called as often as the count given. Used in
/// place of std::latch: libstdc++ 12 builds that on its atomic waits, whose fallback without a
/// futex (Windows) can miss the last count and leave the waiter asleep for good.
class Countdown {
 public:
  explicit Countdown(std::size_t count) : count_(count) {}

  void count_down() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) reached_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  std::size_t count_;
};

}  // namespace platform::runtime

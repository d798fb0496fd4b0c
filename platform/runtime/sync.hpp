// platform/runtime/sync.hpp - thread-safe awaitable event and bounded channel.
// Each waiter resumes on the executor of the coroutine that waits, whichever thread wakes it.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/defer.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::runtime {

namespace detail {

// Posts `f` to `executor` from any thread. `f` runs only once this call has returned: the thread
// that posts may still be inside `defer` (waking a thread of that context) when another thread of
// the context picks `f` up, and `f` may end the last task that the context's owner waits for, who
// then destroys the context. Held back by a gate that is open once this thread is done with the
// context, `f` also keeps the context from running out of work until then. The executor is taken,
// not copied, and released before the gate opens: a strand's executor releases its strand, which
// touches the context. It is queued as a continuation: from a thread running that context it
// waits for the running handler to end rather than waking another thread for it.
template <class Executor, class F>
  requires(!std::is_lvalue_reference_v<Executor>)
void post_from_any_thread(Executor&& executor, F&& f) {
  auto gate = std::make_shared<std::mutex>();
  std::unique_lock posting(*gate);
  // Declared after `posting`, so released before the gate opens.
  auto target = std::move(executor);
  asio::defer(target, [gate, f = std::forward<F>(f)]() mutable {
    { std::lock_guard posted(*gate); }
    std::move(f)();
  });
}

// Wraps a completion handler so that calling it later, from any thread, posts the handler with
// its arguments to the handler's own executor. No copy of that executor stays behind.
template <class... Args, class Handler>
std::move_only_function<void(Args...)> resumer(Handler handler) {
  return [h = std::move(handler)](Args... args) mutable {
    auto executor = asio::get_associated_executor(h);
    post_from_any_thread(std::move(executor),
                         [h = std::move(h), ... a = std::move(args)]() mutable {
                           std::move(h)(std::move(a)...);
                         });
  };
}

}  // namespace detail

/// A one-shot signal: `set` wakes every waiter, and waits that start later complete at once.
/// Safe to use from any thread.
class Event {
 public:
  /// Raises the signal; raising it again does nothing.
  void set() {
    std::vector<std::move_only_function<void()>> waiters;
    {
      std::lock_guard lock(mutex_);
      if (set_) return;
      set_ = true;
      waiters.swap(waiters_);
    }
    for (auto& w : waiters)
      w();
  }

  /// Whether `set` has been called.
  [[nodiscard]] bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  /// Completes once the signal is raised.
  asio::awaitable<void> wait() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          auto resume = detail::resumer<>(std::move(handler));
          std::unique_lock lock(mutex_);
          if (!set_) {
            waiters_.push_back(std::move(resume));
            return;
          }
          lock.unlock();
          resume();
        },
        asio::use_awaitable);
  }

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<std::move_only_function<void()>> waiters_;
};

/// A bounded FIFO queue between tasks on any threads. `send` waits while the queue is full
/// instead of dropping; after `close` sends fail and receives drain what is left, then give none.
template <class T>
class Channel {
 public:
  /// A queue that holds up to `capacity` values (at least 1) besides those handed straight to a
  /// waiting receiver.
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  /// Queues `value`, waiting for room while the queue is full; false when the channel is (or
  /// becomes, while waiting) closed, and the value is dropped.
  asio::awaitable<bool> send(T value) {
    const bool sent = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this, &value](auto handler) {
          auto resume = detail::resumer<bool>(std::move(handler));
          std::unique_lock lock(mutex_);
          const Offer outcome = offer(lock, value);
          if (outcome == Offer::full) {
            senders_.push_back(Sender{std::move(value), std::move(resume)});
            return;
          }
          if (lock.owns_lock()) lock.unlock();
          resume(outcome == Offer::taken);
        },
        asio::use_awaitable);
    co_return sent;
  }

  /// Queues `value` without waiting when there is room or a waiting receiver; false (value
  /// dropped) when the queue is full or closed.
  bool try_send(T value) {
    std::unique_lock lock(mutex_);
    return offer(lock, value) == Offer::taken;
  }

  /// For a thread that runs no tasks (a worker must never block): queues `value`, blocking the
  /// calling thread while the queue is full; false when the channel is (or becomes, while
  /// blocked) closed, and the value is dropped.
  bool send_blocking(T value) {
    std::unique_lock lock(mutex_);
    while (true) {
      const Offer outcome = offer(lock, value);
      if (outcome != Offer::full) return outcome == Offer::taken;
      ++blocked_senders_;
      room_.wait(lock);
      --blocked_senders_;
    }
  }

  /// The next queued value without waiting; none when nothing is queued (closed or not).
  std::optional<T> try_receive() {
    std::unique_lock lock(mutex_);
    std::optional<T> value;
    if (items_.empty()) return value;
    take_front(lock, [&](std::optional<T> taken) { value = std::move(taken); });
    return value;
  }

  /// The next value in the order sent; none once the channel is closed and empty.
  asio::awaitable<std::optional<T>> receive() {
    auto value =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
            [this](auto handler) {
              auto resume = detail::resumer<std::optional<T>>(std::move(handler));
              std::unique_lock lock(mutex_);
              if (!items_.empty()) {
                take_front(lock, [&](std::optional<T> taken) { resume(std::move(taken)); });
                return;
              }
              if (closed_) {
                lock.unlock();
                resume(std::nullopt);
                return;
              }
              receivers_.push_back(std::move(resume));
            },
            asio::use_awaitable);
    co_return value;
  }

  /// Closes the channel: waiting senders fail, waiting receivers get none, queued values stay
  /// receivable.
  void close() {
    std::deque<Sender> senders;
    std::deque<std::move_only_function<void(std::optional<T>)>> receivers;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      senders.swap(senders_);
      receivers.swap(receivers_);
    }
    room_.notify_all();
    for (auto& s : senders)
      s.resume(false);
    for (auto& r : receivers)
      r(std::nullopt);
  }

 private:
  struct Sender {
    T value;
    std::move_only_function<void(bool)> resume;
  };

  enum class Offer : std::uint8_t { taken, closed, full };

  // Under `lock`: hands `value` to a waiting receiver (unlocking `lock` first) or queues it; a
  // closed or full channel leaves it with the caller.
  Offer offer(std::unique_lock<std::mutex>& lock, T& value) {
    if (closed_) return Offer::closed;
    if (!receivers_.empty()) {
      auto receiver = std::move(receivers_.front());
      receivers_.pop_front();
      lock.unlock();
      receiver(std::optional<T>(std::move(value)));
      return Offer::taken;
    }
    if (items_.size() >= capacity_) return Offer::full;
    items_.push_back(std::move(value));
    return Offer::taken;
  }

  // Pops the first queued value, unlocks `lock`, hands the value to `deliver`, then lets one
  // waiting sender in (the receiver is resumed first, as it was first to ask).
  template <class Deliver>
  void take_front(std::unique_lock<std::mutex>& lock, Deliver&& deliver) {
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    std::move_only_function<void(bool)> unblocked;
    bool wake_blocked = false;
    if (!senders_.empty()) {
      // A sender waiting for room: its value takes the freed place.
      items_.push_back(std::move(senders_.front().value));
      unblocked = std::move(senders_.front().resume);
      senders_.pop_front();
    } else {
      wake_blocked = blocked_senders_ > 0;
    }
    lock.unlock();
    deliver(std::move(value));
    if (unblocked) unblocked(true);
    if (wake_blocked) room_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t blocked_senders_ = 0;
  std::size_t capacity_;
  bool closed_ = false;
  std::deque<T> items_;
  std::deque<Sender> senders_;
  std::deque<std::move_only_function<void(std::optional<T>)>> receivers_;
};

}  // namespace platform::runtime

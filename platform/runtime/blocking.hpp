// platform/runtime/blocking.hpp - a thread of its own for blocking calls, awaited from tasks.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/runtime/sync.hpp"

namespace platform::runtime {

/// Starts a thread named `name` that runs `body`, and returns once the thread has named itself
/// (and so set up its thread-local state: a thread that does that while a library is being loaded
/// waits for the loading); failing to start it is a fatal error.
[[nodiscard]] std::thread start_named_thread(std::string name,
                                             std::move_only_function<void()> body);

/// One named thread that runs blocking jobs one at a time, in the order given; the awaiting task
/// resumes on its own executor with the job's result, so no worker thread ever blocks on it.
/// The program gives standard output one such thread: there is never more than one write of it
/// in flight, so this does what a pool of blocking threads would, without idle threads to reap.
///
/// Destroying it while a job still blocks (a read that never returns) leaves that thread behind:
/// the job's result is then never delivered, and its awaiting task is never resumed nor destroyed.
class BlockingThread {
 public:
  /// Starts the thread, named `name`; failing to start it is a fatal error.
  explicit BlockingThread(std::string name);
  ~BlockingThread();
  BlockingThread(const BlockingThread&) = delete;
  BlockingThread& operator=(const BlockingThread&) = delete;

  /// Gives up the job in progress and those queued: none of their tasks is resumed afterwards,
  /// whenever the job returns, and later jobs are never run; the thread is joined when idle and
  /// left to end on its own when a job still blocks. For an owner that ends while a job may block
  /// for good (a write nobody reads), before the executors of its tasks go away: the owner itself
  /// may then never be destroyed, since the given-up task holds on to it.
  void abandon();

  /// Runs `job()` on the thread and completes with its result.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(F job) {
    using R = std::invoke_result_t<F&>;
    auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [this, &job](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          enqueue([job = std::move(job), h = std::move(handler), executor](State& state) mutable {
            R r = job();
            // Checked and posted under the lock, so that once `abandon` (or the destructor) has
            // returned, no result is delivered any more.
            std::lock_guard lock(state.mutex);
            if (state.stopped) {
              // The owner is gone or gave the job up, and the executor may be gone too: keep the
              // task suspended for good rather than resume or destroy it against a dead executor.
              new decltype(h)(std::move(h));
              return;
            }
            detail::post_from_any_thread(std::move(executor),
                                         [h = std::move(h), r = std::move(r)]() mutable {
                                           std::move(h)(std::move(r));
                                         });
          });
        },
        asio::use_awaitable);
    co_return result;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::move_only_function<void(State&)>> jobs;
    bool stopped = false;
    bool busy = false;
  };

  void enqueue(std::move_only_function<void(State&)> job);
  void let_go_of_thread(bool busy);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

/// A named thread that reads ahead of its consumer: it calls `read()` again and again and queues
/// each value for `next`, blocking while `capacity` values wait unread, so a consumer that lags
/// holds the reading back instead of letting values pile up. It stops after the first value for
/// which `last(value)` is true (an end of input, a failed read); `next` then gives none. The thread
/// is started (and named) by the constructor, so that the first `next` need not start one, but
/// reads nothing before the first `next` asks for it.
///
/// Closing or destroying it stops the reading after the read in progress; a read that never
/// returns leaves the thread behind, holding only its own state.
template <class T>
class ReadAhead {
 public:
  ReadAhead(std::string name, std::size_t capacity, std::move_only_function<T()> read,
            bool (*last)(const T&))
      : shared_(std::make_shared<Shared>(capacity, std::move(read), last)),
        thread_(start_named_thread(std::move(name), [shared = shared_] {
          if (shared->wait_for_start()) {
            while (true) {
              T value = shared->read();
              const bool is_last = shared->last(value);
              if (!shared->queue.send_blocking(std::move(value)) || is_last) break;
            }
          }
          shared->ended.store(true);
          shared->queue.close();
        })) {}
  ~ReadAhead() { close(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Stops the reading after the read in progress and lets go of the thread: joined when it has
  /// ended or never read, left to end on its own while a read blocks. `next` gives nothing more.
  /// For an owner that may outlive the program's end (see `BlockingThread::abandon`); the
  /// destructor does it too.
  void close() {
    shared_->queue.close();
    if (!thread_.joinable()) return;
    // A thread that was never asked to read ends at once; one that reads may be blocked in a read.
    if (!started_) shared_->start(false);
    if (!started_ || shared_->ended.load()) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  /// The next value in the order read; none after the last one (or once closed). Called from
  /// one task at a time.
  asio::awaitable<std::optional<T>> next() {
    if (!started_) {
      started_ = true;
      shared_->start(true);
    }
    auto value = co_await shared_->queue.receive();
    co_return value;
  }

 private:
  struct Shared {
    Shared(std::size_t capacity, std::move_only_function<T()> read_in, bool (*last_in)(const T&))
        : queue(capacity), read(std::move(read_in)), last(last_in) {}

    // Lets the thread go on, to read or to end.
    void start(bool reading) {
      {
        std::lock_guard lock(mutex);
        decided = true;
        read_on = reading;
      }
      decision.notify_one();
    }
    // Whether the thread is to read, once that is decided.
    bool wait_for_start() {
      std::unique_lock lock(mutex);
      decision.wait(lock, [&] { return decided; });
      return read_on;
    }

    Channel<T> queue;
    std::move_only_function<T()> read;
    bool (*last)(const T&);
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::condition_variable decision;
    bool decided = false;
    bool read_on = false;
  };

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace platform::runtime

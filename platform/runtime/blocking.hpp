// platform/runtime/blocking.hpp - a thread of its own for blocking calls, awaited from tasks.
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/runtime/sync.hpp"

namespace platform::runtime {

/// One named thread that runs blocking jobs one at a time, in the order given; the awaiting task
/// resumes on its own executor with the job's result, so no worker thread ever blocks on it.
/// The program gives standard input and standard output one such thread each: there is never more
/// than one read and one write of them in flight, so this does what a pool of blocking threads
/// would, without idle threads to reap.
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

  /// Runs `job()` on the thread and completes with its result.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(F job) {
    using R = std::invoke_result_t<F&>;
    auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [this, &job](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          enqueue([job = std::move(job), h = std::move(handler), executor](State& state) mutable {
            R r = job();
            if (state.is_stopped()) {
              // The owner is gone and the executor may be too: keep the task suspended for good
              // rather than resume or destroy it against a dead executor.
              new decltype(h)(std::move(h));
              return;
            }
            detail::post_tracked(executor, [h = std::move(h), r = std::move(r)]() mutable {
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
    bool is_stopped() {
      std::lock_guard lock(mutex);
      return stopped;
    }
  };

  void enqueue(std::move_only_function<void(State&)> job);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace platform::runtime

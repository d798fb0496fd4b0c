// platform/runtime/runtime.hpp - the worker pool, the main task, task spawning and fatal errors.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/os.hpp"

namespace platform::runtime {

/// Writes "fatal error in thread '<name>' at <file>:<line>: <message>" and a line feed to standard
/// error in one write, then aborts the process (`os::abort_process`). Never returns.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

/// Turns an exception that escaped a task into a fatal error naming `what` failed and the
/// exception's text.
[[noreturn]] void fatal_exception(std::exception_ptr failure, std::string_view what,
                                  std::source_location where);

/// The environment variable that sets the number of worker threads.
inline constexpr std::string_view worker_threads_variable = "CORVANE_WORKER_THREADS";

/// The worker count the variable's state asks for: the number of logical processors when it is
/// not set; else a decimal number with an optional leading "+" that fits a machine word and is not
/// 0. Anything else (not valid text, empty, signs, spaces, too large, 0) gives the message of the
/// fatal error that the program stops with.
[[nodiscard]] std::expected<std::size_t, std::string> worker_count(const os::EnvValue& variable);

/// The worker count from the environment; an invalid value is a fatal error reported at the
/// caller's location.
[[nodiscard]] std::size_t worker_count_from_environment(
    std::source_location where = std::source_location::current());

/// The worker thread the caller runs on: its place in the pool and the executor of its own
/// context.
struct WorkerThread {
  std::size_t index = 0;
  asio::any_io_executor executor;
};

/// The worker the calling thread is; null on every thread that is not a worker of a `Runtime`.
[[nodiscard]] const WorkerThread* this_worker();

/// A multi-threaded Asio runtime of `workers` threads named "corvane-worker", each running an
/// io_context of its own. A task stays on the worker it was spawned on, so its timers, sockets
/// and continuations never cross threads; spreading tasks over the workers is the spawner's
/// choice (`executor(i)`). `run_main` drives one awaitable on the calling thread. Blocking work
/// (reads of stdin, writes of stdout) never runs here: it goes to a `ReadAhead` or a
/// `BlockingThread` (blocking.hpp). Destroying the runtime stops the workers and drops the tasks
/// that have not finished, on the workers and on the main context alike, without any of them
/// outliving the objects of another context that it holds. Every context gets its reactor and
/// timer service (POSIX) when the runtime is built, so a timer or socket made on it later needs no
/// descriptor beyond its own (a socket's).
class Runtime {
 public:
  /// Starts the worker threads (at least one); failing to start one, or to make a context's
  /// reactor (no descriptors left), is the fatal error "Failed building the Runtime".
  explicit Runtime(std::size_t workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// The executor of the first worker.
  [[nodiscard]] asio::any_io_executor executor() { return executor(0); }
  /// The executor of worker `index` (below `workers()`).
  [[nodiscard]] asio::any_io_executor executor(std::size_t index) {
    return contexts_[index]->get_executor();
  }
  /// The executors of all workers, in their order.
  [[nodiscard]] std::vector<asio::any_io_executor> executors();
  /// The number of worker threads.
  [[nodiscard]] std::size_t workers() const { return threads_.size(); }

  /// Runs `main` to completion on the calling thread, which blocks until it ends, and returns its
  /// value; one call at a time. `main` runs on the runtime's main context, which lives as long as
  /// the runtime, so objects of it that `main` hands on to tasks on the workers may live as long.
  /// An exception escaping `main` is a fatal error.
  template <class T>
  T run_main(asio::awaitable<T> main, std::source_location where = std::source_location::current());

 private:
  // An io_context whose services can be shut down (every pending handler destroyed, the services
  // still in place) ahead of its destruction.
  class Context : public asio::io_context {
   public:
    Context() : asio::io_context(1) {}
    using asio::execution_context::shutdown;
  };

  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  std::unique_ptr<Context> main_ = std::make_unique<Context>();
};

/// Starts `task` on `executor`; an exception escaping it is a fatal error (never dropped).
template <class T>
void spawn(asio::any_io_executor executor, asio::awaitable<T> task,
           std::source_location where = std::source_location::current()) {
  asio::co_spawn(executor, std::move(task), [where](std::exception_ptr failure, auto&&...) {
    if (failure) fatal_exception(failure, "a task", where);
  });
}

template <class T>
T Runtime::run_main(asio::awaitable<T> main, std::source_location where) {
  asio::io_context& main_context = *main_;
  // An earlier call's run() ran out of work.
  main_context.restart();
  // The main task may wait on events completed from other threads; keep run() from returning
  // while nothing is queued here.
  auto guard = asio::make_work_guard(main_context);
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(main_context, std::move(main), [&](std::exception_ptr e) {
      failure = e;
      guard.reset();
    });
    main_context.run();
    if (failure) fatal_exception(failure, "the main task", where);
  } else {
    std::optional<T> result;
    asio::co_spawn(main_context, std::move(main), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) result.emplace(std::move(value));
      guard.reset();
    });
    main_context.run();
    if (failure) fatal_exception(failure, "the main task", where);
    return std::move(*result);
  }
}

}  // namespace platform::runtime

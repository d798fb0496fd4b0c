// tests/support/run_task.hpp - runs coroutines to completion on a test's io_context.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace test_support {

/// Runs `tasks` side by side on `io` (from the calling thread) until every one has finished and
/// returns their results in the order given. Work left on `io` afterwards (idle connections,
/// timers) stays queued. An exception escaping a task is rethrown; `io` running out of work
/// before the tasks finish throws std::logic_error.
template <class T>
std::vector<T> run_tasks(asio::io_context& io, std::vector<asio::awaitable<T>> tasks) {
  std::vector<std::optional<T>> results(tasks.size());
  std::exception_ptr escaped;
  std::size_t pending = tasks.size();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    asio::co_spawn(io, std::move(tasks[i]), [&, i](std::exception_ptr error, T result) {
      if (error && !escaped) escaped = error;
      if (!error) results[i].emplace(std::move(result));
      --pending;
    });
  }
  io.restart();
  while (pending > 0) {
    if (io.run_one() == 0) throw std::logic_error("run_tasks: io_context ran out of work");
  }
  if (escaped) std::rethrow_exception(escaped);
  std::vector<T> out;
  out.reserve(results.size());
  for (auto& result : results)
    out.push_back(std::move(*result));
  return out;
}

/// Runs one task on `io` until it finishes and returns its result (see `run_tasks`).
template <class T>
T run_task(asio::io_context& io, asio::awaitable<T> task) {
  std::vector<asio::awaitable<T>> tasks;
  tasks.push_back(std::move(task));
  return std::move(run_tasks(io, std::move(tasks)).front());
}

}  // namespace test_support

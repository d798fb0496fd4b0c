// platform/runtime/runtime.cpp - worker threads, worker count and the fatal error report.
#include "platform/runtime/runtime.hpp"

#include <asio/steady_timer.hpp>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "platform/runtime/countdown.hpp"

namespace platform::runtime {
namespace {

// The source root as this file was compiled: its own path minus its place in the tree. File
// names under that root are reported relative to it.
std::string_view source_root() {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view tail = "platform/runtime/runtime.cpp";
  if (self.size() >= tail.size() && self.substr(self.size() - tail.size()) == tail) {
    return self.substr(0, self.size() - tail.size());
  }
  return {};
}

std::string_view relative_file(std::string_view file) {
  const std::string_view root = source_root();
  if (!root.empty() && file.substr(0, root.size()) == root) file.remove_prefix(root.size());
  return file;
}

}  // namespace

void fatal(std::string_view message, std::source_location where) {
  std::string line = "fatal error in thread '";
  line += os::current_thread_name();
  line += "' at ";
  line += relative_file(where.file_name());
  line += ':';
  line += std::to_string(where.line());
  line += ": ";
  line += message;
  line += '\n';
  os::write_stderr(line);
  os::abort_process();
}

void fatal_exception(std::exception_ptr failure, std::string_view what,
                     std::source_location where) {
  std::string message(what);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    message += " failed with an exception: ";
    message += e.what();
  } catch (...) {
    // Only to name it: the process stops right below, nothing is hidden.
    message += " failed with an exception that is no std::exception";
  }
  fatal(message, where);
}

std::expected<std::size_t, std::string> worker_count(const os::EnvValue& variable) {
  const std::string name(worker_threads_variable);
  switch (variable.state) {
    case os::EnvValue::State::not_set:
      return os::logical_processors();
    case os::EnvValue::State::not_unicode:
      return std::unexpected(name + " must be a positive decimal number, not " + variable.debug);
    case os::EnvValue::State::value:
      break;
  }
  std::string_view digits = variable.value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::size_t count = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // from_chars accepts a leading "-" for no unsigned type, but check the digits explicitly anyway:
  // only 0-9 may follow the optional "+".
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(name +
                           " must be a positive decimal number that fits a machine word, not " +
                           os::debug_quote(variable.value));
  }
  if (count == 0) return std::unexpected(name + " cannot be 0");
  return count;
}

std::size_t worker_count_from_environment(std::source_location where) {
  auto count = worker_count(os::get_env(worker_threads_variable));
  if (!count) fatal(count.error(), where);
  return *count;
}

namespace {

thread_local const WorkerThread* current_worker = nullptr;

// Asio makes a context's reactor (its descriptors for waiting and for being woken, and the timer
// descriptor) and its timer service along with the first timer or socket. Made here instead, so
// that a timer or socket made later, by a task, needs no descriptor of the context's own: when the
// process has used up its descriptors, making the reactor would throw out of that task. A timer
// brings both into the context, where they stay with its other services. Not on Windows: there
// the context waits on its completion port, which it has from its construction, handles know no
// small per-process limit, and a timer made this early starts Asio's timer thread before the
// workers, which hung the exit of a process that ends by a fatal error under wine.
void make_reactor([[maybe_unused]] asio::io_context& context) {
#ifndef _WIN32
  const asio::steady_timer timer(context);
#endif
}

}  // namespace

const WorkerThread* this_worker() {
  return current_worker;
}

Runtime::Runtime(std::size_t workers) {
  if (workers == 0) workers = 1;
  // More threads than this cannot be started anyway; the bound keeps the reservations sane.
  workers = std::min<std::size_t>(workers, 4096);
  contexts_.reserve(workers);
  work_.reserve(workers);
  threads_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      // Each context is run by exactly one thread, so Asio queues work posted from that thread
      // without taking the context's lock.
      contexts_.push_back(std::make_unique<Context>());
      work_.push_back(asio::make_work_guard(*contexts_.back()));
      make_reactor(*contexts_.back());
    }
    make_reactor(*main_);
    // The constructor returns once every worker has named itself (and so set up its thread-local
    // state, which a thread that does it while a library is being loaded waits for).
    Countdown named(workers);
    for (std::size_t i = 0; i < workers; ++i) {
      asio::io_context& context = *contexts_[i];
      threads_.emplace_back([&context, &named, i] {
        os::set_current_thread_name("corvane-worker");
        const WorkerThread self{i, context.get_executor()};
        current_worker = &self;
        named.count_down();
        try {
          context.run();
        } catch (const std::exception& e) {
          fatal(std::string("a handler on a worker thread failed with an exception: ") + e.what());
        }
        current_worker = nullptr;
      });
    }
    named.wait();
  } catch (const std::system_error&) {
    fatal("Failed building the Runtime");
  }
}

std::vector<asio::any_io_executor> Runtime::executors() {
  std::vector<asio::any_io_executor> all;
  all.reserve(contexts_.size());
  for (auto& context : contexts_)
    all.emplace_back(context->get_executor());
  return all;
}

Runtime::~Runtime() {
  work_.clear();
  for (auto& context : contexts_)
    context->stop();
  for (auto& t : threads_)
    t.join();
  // What is left pending on one context may hold objects of another: a request task waiting on
  // one worker holds the MCP service's state, whose timer and strand belong to the service's
  // worker. Destroying the task destroys those objects, which need their services in place. And
  // Asio unwinds a coroutine through the coroutine's own executor, so destroying a handler on one
  // context can queue work on another. So every context is shut down (each pending handler
  // destroyed, every service left standing) before any is destroyed; and a second time, for work
  // that a context shut down later in the first round queued on one shut down before it. Each
  // context's destructor shuts it down once more before it destroys its services.
  const auto shut_down_every_context = [&] {
    for (auto& context : contexts_)
      context->shutdown();
    main_->shutdown();
  };
  shut_down_every_context();
  shut_down_every_context();
  contexts_.clear();
  main_.reset();
}

}  // namespace platform::runtime

// tests/support/memory_transport.hpp - an in-memory MCP transport that tests drive from their
// thread.
#pragma once

#include <asio.hpp>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mcp/transport.hpp"
#include "platform/runtime/sync.hpp"

namespace test_support {

/// Input pushed by the test and output collected for it; all members are safe from any thread.
class MemoryTransport final : public platform::mcp::Transport {
 public:
  /// Hooks called on the service's tasks: after each write with its bytes and whether it
  /// succeeded; when a read reports the end of input; and before each write, which then waits
  /// for the event returned, if any, before it is done.
  struct Hooks {
    std::function<void(std::string_view bytes, bool written)> after_write;
    std::function<void()> at_end_of_input;
    std::function<platform::runtime::Event*(std::string_view bytes)> hold_write{};
  };

  MemoryTransport() = default;
  explicit MemoryTransport(Hooks hooks) : hooks_(std::move(hooks)) {}

  std::string_view name() const override { return "memory"; }

  asio::awaitable<std::expected<std::string, std::string>> read() override {
    auto next = co_await input_.receive();
    if (!next) {
      if (hooks_.at_end_of_input) hooks_.at_end_of_input();
      co_return std::string();
    }
    if (!next->error.empty()) co_return std::unexpected(std::move(next->error));
    co_return std::move(next->bytes);
  }

  asio::awaitable<std::expected<void, std::string>> write(std::string bytes) override {
    if (hooks_.hold_write) {
      if (platform::runtime::Event* hold = hooks_.hold_write(bytes)) co_await hold->wait();
    }
    std::expected<void, std::string> outcome;
    {
      std::lock_guard lock(mutex_);
      if (write_error_.empty()) {
        writes_.push_back(bytes);
      } else {
        outcome = std::unexpected(write_error_);
      }
    }
    if (hooks_.after_write) hooks_.after_write(bytes, outcome.has_value());
    co_return outcome;
  }

  /// Queues input bytes (any split; empty pieces are ignored).
  void push_input(std::string bytes) {
    if (!bytes.empty()) (void)input_.try_send(Input{std::move(bytes), {}});
  }
  /// Ends the input after what is queued.
  void close_input() { input_.close(); }
  /// Makes every later read fail with `error` (after what is already queued).
  void fail_reads(std::string error) {
    (void)input_.try_send(Input{{}, error.empty() ? std::string("read failed") : std::move(error)});
  }
  /// Makes every later write fail with `error`; nothing more is recorded.
  void fail_writes(std::string error) {
    std::lock_guard lock(mutex_);
    write_error_ = error.empty() ? std::string("write failed") : std::move(error);
  }
  /// The output so far, one entry per write.
  [[nodiscard]] std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  struct Input {
    std::string bytes;
    std::string error;  // when not empty: a failed read
  };

  Hooks hooks_;
  platform::runtime::Channel<Input> input_{1 << 20};
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
  std::string write_error_;
};

}  // namespace test_support

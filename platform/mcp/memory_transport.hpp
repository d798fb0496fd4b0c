// platform/mcp/memory_transport.hpp - an in-memory transport that tests drive from their thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mcp/transport.hpp"
#include "platform/runtime/sync.hpp"

namespace platform::mcp {

/// Input pushed by the test and output collected for it; all members are safe from any thread.
class MemoryTransport final : public Transport {
 public:
  /// Hooks called on the service's tasks: after each write with its bytes and whether it
  /// succeeded; when a read reports the end of input; and before each write, which then waits
  /// for the event returned, if any, before it is done.
  struct Hooks {
    std::function<void(std::string_view bytes, bool written)> after_write;
    std::function<void()> at_end_of_input;
    std::function<runtime::Event*(std::string_view bytes)> hold_write{};
  };

  MemoryTransport() = default;
  explicit MemoryTransport(Hooks hooks) : hooks_(std::move(hooks)) {}

  std::string_view name() const override { return "memory"; }
  asio::awaitable<std::expected<std::string, std::string>> read() override;
  asio::awaitable<std::expected<void, std::string>> write(std::string bytes) override;

  /// Queues input bytes (any split; empty pieces are ignored).
  void push_input(std::string bytes);
  /// Ends the input after what is queued.
  void close_input();
  /// Makes every later read fail with `error` (after what is already queued).
  void fail_reads(std::string error);
  /// Makes every later write fail with `error`; nothing more is recorded.
  void fail_writes(std::string error);
  /// The output so far, one entry per write.
  [[nodiscard]] std::vector<std::string> writes() const;

 private:
  struct Input {
    std::string bytes;
    std::string error;  // when not empty: a failed read
  };

  Hooks hooks_;
  runtime::Channel<Input> input_{1 << 20};
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
  std::string write_error_;
};

}  // namespace platform::mcp

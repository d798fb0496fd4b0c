// platform/mcp/memory_transport.cpp - the in-memory transport.
#include "platform/mcp/memory_transport.hpp"

namespace platform::mcp {

asio::awaitable<std::expected<std::string, std::string>> MemoryTransport::read() {
  // A closed channel yields no value. That is reported as a successful empty string, not as an
  // error, and the hook fires on each such read.
  auto next = co_await input_.receive();
  if (!next) {
    if (hooks_.at_end_of_input) hooks_.at_end_of_input();
    co_return std::string();
  }
  // Only fail_reads sets this, and it queues the error behind earlier input, so reads before it
  // still return their bytes.
  if (!next->error.empty()) co_return std::unexpected(std::move(next->error));
  co_return std::move(next->bytes);
}

asio::awaitable<std::expected<void, std::string>> MemoryTransport::write(std::string bytes) {
  if (hooks_.hold_write) {
    // The hold is awaited before the lock is taken, so write_error_ is checked only after release,
    // and a fail_writes made during the hold applies to this write.
    if (runtime::Event* hold = hooks_.hold_write(bytes)) co_await hold->wait();
  }
  std::expected<void, std::string> outcome;
  {
    std::lock_guard lock(mutex_);
    if (write_error_.empty()) {
      // Copied rather than moved because after_write still receives bytes.
      writes_.push_back(bytes);
    } else {
      outcome = std::unexpected(write_error_);
    }
  }
  if (hooks_.after_write) hooks_.after_write(bytes, outcome.has_value());
  co_return outcome;
}

void MemoryTransport::push_input(std::string bytes) {
  // Empty pieces are dropped because read returns an empty string to mean end of input.
  if (!bytes.empty()) (void)input_.try_send(Input{std::move(bytes), {}});
}

void MemoryTransport::close_input() {
  input_.close();
}

void MemoryTransport::fail_reads(std::string error) {
  (void)input_.try_send(Input{{}, error.empty() ? std::string("read failed") : std::move(error)});
}

void MemoryTransport::fail_writes(std::string error) {
  std::lock_guard lock(mutex_);
  // An empty write_error_ means writes succeed, so an empty argument becomes a default text;
  // fail_reads does the same because an Input with an empty error carries bytes.
  write_error_ = error.empty() ? std::string("write failed") : std::move(error);
}

std::vector<std::string> MemoryTransport::writes() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller can inspect it while writes continue.
  return writes_;
}

}  // namespace platform::mcp

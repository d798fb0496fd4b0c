// platform/mcp/transport.hpp - the byte streams the MCP service reads lines from and writes to.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::mcp {

/// Input bytes and output bytes of one connection. The service calls `read` from one task at a
/// time and `write` from one task at a time (its writer), but possibly from different
/// threads over the connection's life.
class Transport {
 public:
  virtual ~Transport() = default;
  /// A short name for error texts ("stdio").
  [[nodiscard]] virtual std::string_view name() const = 0;
  /// The next bytes of input in any split; the empty text at the end of input; the failure's text
  /// when reading failed.
  virtual asio::awaitable<std::expected<std::string, std::string>> read() = 0;
  /// Writes all of `bytes` and flushes them; the failure's text when that failed.
  virtual asio::awaitable<std::expected<void, std::string>> write(std::string bytes) = 0;
  /// Called once the service has ended with a write still blocked: that write's task is then
  /// never resumed, whenever the write returns, so the process may end under it; the transport
  /// stops reading and lets go of any thread it holds, since that task keeps it alive for good.
  virtual void abandon() {}
};

/// The process's standard input and output, each served by a thread of its own, never a worker
/// thread: "corvane-stdin" reads ahead of the service from the first `read` on, a few chunks at
/// most, and stops after the end of input or a failed read; each write is one blocking call on
/// "corvane-stdout".
[[nodiscard]] std::shared_ptr<Transport> stdio_transport();

}  // namespace platform::mcp

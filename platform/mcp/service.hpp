// platform/mcp/service.hpp - the MCP server loop: handshake, request tasks, replies, draining.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mcp/handler.hpp"
#include "platform/mcp/transport.hpp"

namespace platform::mcp {

/// Why the handshake failed; `to_text` renders it.
struct HandshakeError {
  enum class Kind : std::uint8_t {
    connection_closed,  // input ended first; detail "initialize request"
    expect_initialize,  // another message came first; detail: that message as compact JSON
    send_failed,        // detail "Transport [name] error: ...", when: what was being sent
  };
  Kind kind = Kind::connection_closed;
  std::string detail;
  std::string when;
};

/// "connection closed: {}", "expect initialized request, but received: {}" or "Send message error
/// {}, when {}".
[[nodiscard]] std::string to_text(const HandshakeError& error);

/// Tunables of a service; the defaults are the program's.
struct ServeOptions {
  /// How long replies of running requests are still written after the input ends.
  std::chrono::milliseconds drain_after_end_of_input{5000};
  /// The same after `Service::cancel`.
  std::chrono::milliseconds drain_after_cancel{2000};
  /// Finished replies waiting for the writer; a full queue holds the finishing task back.
  std::size_t reply_queue = 64;
  /// Awaited once after the initialize reply is out and before the next message is read, so that
  /// no request starts before what it needs is known to work; none: nothing to wait for.
  std::function<asio::awaitable<void>()> before_requests;
};

namespace detail {
struct ServiceState;
}

/// A running service, returned by `serve` after the handshake.
class Service {
 public:
  explicit Service(std::shared_ptr<detail::ServiceState> state) : state_(std::move(state)) {}

  /// Completes when the service has ended: input ended (or could not be read, or a parse-error
  /// reply could not be written) and the drain is over, or the service was cancelled and drained.
  /// The drain's deadline holds for a write that blocks, too (a client that no longer reads its
  /// input): the service then ends without it and gives it up (`Transport::abandon`).
  asio::awaitable<void> wait();

  /// Ends the service from the inside: stops reading, writes replies of running requests for
  /// `drain_after_cancel`, then ends. Does nothing once the service is ending.
  void cancel();

 private:
  std::shared_ptr<detail::ServiceState> state_;
};

/// Performs the MCP handshake on `transport` in the calling task: answers pings (through
/// `handler`) and unreadable lines until the "initialize" request, lets `handler` answer it,
/// lowers "protocolVersion" to the client's when that sorts lower, writes the reply and starts
/// the service on a strand of the first of `workers` (one executor per worker thread; none is a
/// fatal error). The handshake's lines are written in the calling task, so that no worker wakes
/// before the first request; every later line by the service's one writer on that strand. Each
/// later request runs as its own task on the first worker with fewer than four running requests,
/// or, when all have that many, on the least busy one; a request counts as running until the
/// writer has taken its reply. The handler and the transport are shared with every request task,
/// which may outlive the service.
asio::awaitable<std::expected<Service, HandshakeError>> serve(
    std::vector<asio::any_io_executor> workers, std::shared_ptr<const Handler> handler,
    std::shared_ptr<Transport> transport, ServeOptions options = {});

}  // namespace platform::mcp

// platform/http/client.hpp - the asynchronous HTTP/1.1 client with HTTPS and kept-alive
// connections.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/error.hpp"

namespace platform::http {

/// One request header; names go on the wire as given (callers write them in lower case), and a
/// `sensitive` value never appears in any diagnostic of this client.
struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;
};

/// One request: method ("GET", "POST", ...), absolute http or https URL, headers in wire order and
/// an optional body; the client adds "Host" and, for a body (a POST always has one, empty if need
/// be), "Content-Length" in place of any the caller gave, and nothing else.
struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
};

/// A response whose status line and headers arrived; `body_error` (kind `body`, no URL) is set when
/// reading the body failed (broken connection, total timeout), and `body` then holds what arrived.
struct Response {
  std::uint16_t status = 0;
  std::string body;
  std::optional<Error> body_error;
};

/// Settings of one client; `extra_root_pem` adds trusted roots after the compiled-in set (tests).
/// A kept-alive connection that no request has used for `idle_timeout` is closed.
struct ClientOptions {
  std::chrono::milliseconds total_timeout{10000};
  std::string extra_root_pem;
  std::chrono::milliseconds idle_timeout{90000};
};

/// An HTTP/1.1 client, safe for concurrent use from any thread; a waiting request holds no thread.
/// A request sent from a worker thread of a `platform::runtime::Runtime` runs on that worker's
/// own libcurl multi handle and connection pool, driven by the worker's context, and resumes on
/// that worker; one sent from any other thread runs on a pool shared by all such threads, driven
/// through a strand of the executor given at creation. The first client of the process starts
/// loading and setting up libcurl on a thread of its own (see `transport_ready`); when that fails,
/// the program stops with the fatal error "could not initialise the HTTP client: " and the cause.
/// A request sent before the loading has ended waits for it. What a request needs beyond that
/// (its worker's multi handle on its first request, a socket) and cannot have, for want of
/// descriptors or memory, fails that request with `send`. An execution context the client used may
/// be destroyed first (the client lets go of all it had there, and requests that would run there
/// fail), but not at the same time as the client on another thread.
class Client {
 public:
  /// Creates the client on `executor` and reads the proxy variables of the environment once, for
  /// every request of the client. The first call of the process takes SSLKEYLOGFILE out of the
  /// environment (libcurl would append TLS secrets to that file) and starts the loading thread; no
  /// other thread may read or change the environment meanwhile.
  [[nodiscard]] static std::shared_ptr<Client> create(asio::any_io_executor executor,
                                                      ClientOptions options);
  /// Waits for the loading of libcurl when it has not ended yet, so that no loading thread is left
  /// inside libcurl while the process exits.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// Sends `request`, following up to 10 redirects, all within one total timeout. Fails with
  /// `builder` for an unusable URL, method or header (a value holding bytes 0-8, 10-31 or 127),
  /// `send` when no status arrived, `redirect` on an 11th redirect; a status with an unreadable
  /// body is a `Response` with `body_error`. A 3xx other than 301, 302, 303, 307 and 308, or one
  /// whose Location cannot be followed (absent, unparsable, not http or https), is returned as it
  /// is.
  [[nodiscard]] asio::awaitable<std::expected<Response, Error>> send(Request request);

  /// The settings, trusted roots, proxies and libcurl multi handles shared by all requests of the
  /// client.
  struct State;

 private:
  explicit Client(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

/// Completes once libcurl is loaded and set up for the process (at once when it is), resuming
/// through the caller's executor, which must outlive the wait; starts the loading when no client
/// has. Loading reads no configuration file of OpenSSL's. A loading that fails stops the program
/// with the fatal error of `Client`, so the wait never completes then. The program awaits it
/// before it reads any request after the handshake.
[[nodiscard]] asio::awaitable<void> transport_ready();

/// Whether libcurl has been loaded and set up in the process.
[[nodiscard]] bool transport_loaded();

}  // namespace platform::http

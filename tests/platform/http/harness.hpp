// tests/platform/http/harness.hpp - a client on a small thread pool, and outcome texts to compare.
#pragma once

#include <asio/thread_pool.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"

namespace http_test {

using Outcome = std::expected<platform::http::Response, platform::http::Error>;

/// The total timeout of a test whose request is expected to succeed, and that checks no duration:
/// wide enough for a TLS handshake of a client starved of the CPU on a loaded machine.
inline constexpr std::chrono::seconds generous_timeout{120};

/// One client on a pool of four threads; `send` and `send_all` block until the answers are in.
class Harness {
 public:
  explicit Harness(platform::http::ClientOptions options = {});
  ~Harness();

  /// Blocks until libcurl is loaded and set up (`platform::http::transport_ready`).
  void wait_for_transport();
  Outcome send(platform::http::Request request);
  /// Sends all requests at once, each from its own coroutine, and gives the outcomes in order.
  std::vector<Outcome> send_all(std::vector<platform::http::Request> requests);

 private:
  asio::thread_pool pool_{4};
  std::shared_ptr<platform::http::Client> client_;
};

/// A request without a body.
platform::http::Request request(std::string method, std::string url,
                                std::vector<platform::http::Header> headers = {});

/// "<status> <body>", with " [<body error text>]" when the body failed, or "failed: <error text>".
std::string describe(const Outcome& outcome);

/// `text` with every `from` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

/// Sets or removes environment variables for the lifetime of the guard, then restores them.
class ScopedEnv {
 public:
  ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values);
  ~ScopedEnv();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace http_test

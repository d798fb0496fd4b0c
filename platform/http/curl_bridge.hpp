// platform/http/curl_bridge.hpp - libcurl's multi interface driven by Asio's reactor and timers.
#pragma once

#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::http {

/// Frees an easy handle with curl_easy_cleanup.
struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
/// An owned libcurl easy handle.
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

/// One libcurl multi handle, the pool of kept-alive connections inside it, and the Asio objects
/// that watch its sockets and its timeout. Owner context: the strand; every curl_multi_* call and
/// every libcurl callback runs on it, so nothing here takes a lock.
class Multi : public std::enable_shared_from_this<Multi> {
 public:
  /// Creates the multi handle on `executor`; fails with libcurl's text when libcurl cannot be set
  /// up.
  [[nodiscard]] static std::expected<std::shared_ptr<Multi>, std::string> create(
      asio::any_io_executor executor);

  Multi(asio::any_io_executor executor, CURLM* multi);
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;
  ~Multi();

  /// What a transfer ended with: libcurl's result and the handle, out of the multi again.
  struct Finished {
    CURLcode code;
    EasyHandle easy;
  };

  /// Runs the transfer of `easy` to its end and gives libcurl's result for it with the handle,
  /// which may then be used for another transfer; whatever its options point to must outlive the
  /// call.
  [[nodiscard]] asio::awaitable<Finished> perform(EasyHandle easy);

 private:
  struct Watch;
  using Done = std::move_only_function<void(Finished)>;
  // The initiation of `perform`: moves the transfer onto the strand with its completion.
  struct Start {
    std::shared_ptr<Multi> multi;
    template <class Handler>
    void operator()(Handler handler, EasyHandle easy) const;
  };

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);

  void start(EasyHandle easy, Done done);
  void arm(const std::shared_ptr<Watch>& watch);
  void on_ready(const std::shared_ptr<Watch>& watch, int direction, std::error_code ec);
  void act(curl_socket_t fd, int events);
  void wait_until(std::chrono::steady_clock::time_point when);
  void on_expiry();
  void finish_done();
  void finish(CURL* easy, CURLcode code);

  asio::strand<asio::any_io_executor> strand_;
  CURLM* multi_;
  asio::steady_timer timer_;
  // When libcurl wants its timers looked at next (none: it wants nothing), and whether a wait of
  // `timer_` is pending or its completion still queued.
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool waiting_ = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  struct Running {
    EasyHandle easy;
    Done done;
  };
  std::unordered_map<CURL*, Running> running_;
  // Transfers whose socket could not be watched; ended after the current libcurl call returns.
  std::vector<CURL*> unwatchable_;
};

}  // namespace platform::http

// platform/http/curl_bridge.hpp - libcurl's multi interface driven by Asio's reactor and timers.
#pragma once

#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http/curl_api.hpp"

namespace platform::http {

/// Frees an easy handle with curl_easy_cleanup.
struct EasyCleanup {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
/// An owned libcurl easy handle.
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

class MultiRegistry;

/// One libcurl multi handle, the pool of kept-alive connections inside it, the easy handles of its
/// finished transfers, and the Asio objects that watch its sockets, its timeout and its idle
/// connections. Owner context: every curl_multi_* call and every libcurl callback runs on the
/// executor it was created with, so nothing here takes a lock but the idle list of a `strand`
/// multi. Created only once libcurl is loaded. A connection that no transfer has used for the idle
/// time is shut down (both ways, so the peer sees it closed), and libcurl closes it when it next
/// looks at its pool. When the execution context shuts down first, the multi lets go of every Asio
/// object and libcurl handle it has there, drops its running transfers without completing them,
/// and fails every later one.
class Multi : public std::enable_shared_from_this<Multi> {
 public:
  /// How the multi is used: `own_thread` when only the one thread that runs the executor's
  /// single-threaded context ever calls it (a worker's multi), `strand` when any thread may.
  enum class Driver : std::uint8_t { own_thread, strand };

  /// Creates the multi handle on `executor`, whose idle connections are shut down after
  /// `idle_timeout`; fails with libcurl's text, or Asio's when the executor's context cannot make
  /// a timer (no descriptors left for its reactor).
  [[nodiscard]] static std::expected<std::shared_ptr<Multi>, std::string> create(
      asio::any_io_executor executor, Driver driver, std::chrono::milliseconds idle_timeout);

  /// Sets the socket and timer callbacks of `multi` (with `self` as their data) and lifts
  /// libcurl's bound on the connections it keeps; fails with libcurl's code.
  [[nodiscard]] static CURLMcode set_callbacks(CURLM* multi, Multi* self);
  /// Sets the open and close callbacks of `easy`'s sockets, with `self` as their data; fails with
  /// libcurl's code.
  [[nodiscard]] static CURLcode set_socket_callbacks(CURL* easy, Multi* self);

  Multi(asio::any_io_executor executor, Driver driver, CURLM* multi,
        std::chrono::milliseconds idle_timeout);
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
  /// call. The caller resumes through its own executor; an `own_thread` multi is called only from
  /// its thread.
  [[nodiscard]] asio::awaitable<Finished> perform(EasyHandle easy);

  /// Makes the sockets of `easy`'s connections this multi's to open and close, so that each is
  /// watched by the reactor for its whole life rather than per transfer; a handle so set runs
  /// only on this multi. Fails with libcurl's code.
  [[nodiscard]] CURLcode adopt(CURL* easy);

  /// The easy handle of a finished transfer that went well, or null when none is left.
  [[nodiscard]] EasyHandle take_idle();
  /// Keeps `easy` for a later transfer, up to a bound; beyond it the handle is freed.
  void give_back(EasyHandle easy);

  /// Whether the multi's execution context has shut down (the multi is then of no further use).
  [[nodiscard]] bool detached() const { return detached_.load(std::memory_order_acquire); }

  /// How long a connection may stay unused before it is shut down.
  [[nodiscard]] std::chrono::milliseconds idle_timeout() const { return idle_timeout_; }

 private:
  friend class MultiRegistry;
  struct Watch;
  using Done = std::move_only_function<void(Finished)>;
  // The initiation of `perform`: starts the transfer in place, or moves it onto the strand.
  struct Start {
    std::shared_ptr<Multi> multi;
    template <class Handler>
    void operator()(Handler handler, EasyHandle easy) const;
  };

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  static curl_socket_t on_open(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int on_close(void* self, curl_socket_t fd);

  void start(EasyHandle easy, Done done);
  void arm(const std::shared_ptr<Watch>& watch);
  void on_ready(const std::shared_ptr<Watch>& watch, int direction, std::error_code ec);
  void act(curl_socket_t fd, int events);
  void wait_until(std::chrono::steady_clock::time_point when);
  void on_expiry();
  void went_idle(Watch& watch);
  void wait_idle(std::chrono::steady_clock::time_point when);
  void on_idle_expiry();
  void finish_done();
  void finish(CURL* easy, CURLcode code);
  void release_watches();
  void detach();

  asio::any_io_executor executor_;
  Driver driver_;
  CURLM* multi_;
  std::optional<asio::steady_timer> timer_;
  // When libcurl wants its timers looked at next (none: it wants nothing), and whether a wait of
  // `timer_` is pending or its completion still queued.
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool waiting_ = false;
  // While a handle is being added, a zero timeout asked for is noted here and acted on once
  // adding has returned, instead of going through the executor's queue.
  bool adding_ = false;
  bool kick_ = false;
  std::chrono::milliseconds idle_timeout_;
  // One wait for the earliest end of a connection's idle time, when any connection is idle.
  std::optional<asio::steady_timer> idle_timer_;
  bool idle_waiting_ = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  struct Running {
    EasyHandle easy;
    Done done;
  };
  std::unordered_map<CURL*, Running> running_;
  // Transfers whose socket could not be watched; ended after the current libcurl call returns.
  std::vector<CURL*> unwatchable_;
  // Easy handles with their fixed options set: setting up a fresh one costs more than most
  // requests to a kept-alive connection. The mutex is taken only by a `strand` multi.
  std::mutex idle_mutex_;
  std::vector<EasyHandle> idle_;
  MultiRegistry* registry_ = nullptr;
  std::atomic<bool> detached_{false};
};

}  // namespace platform::http

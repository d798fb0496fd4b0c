// platform/http/curl_bridge.cpp - libcurl's multi interface driven by Asio's reactor and timers.
#include "platform/http/curl_bridge.hpp"

#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/defer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <climits>
#include <utility>

namespace platform::http {

// libcurl opens and closes its sockets itself; a Watch only borrows one so that Asio's reactor can
// say when it is readable or writable. The socket is released, never closed, when libcurl says it
// is done with it, and handlers still pending on it see `removed` and do nothing.
struct Multi::Watch {
  explicit Watch(const asio::strand<asio::any_io_executor>& strand) : socket(strand) {}
  asio::ip::tcp::socket socket;
  curl_socket_t fd = CURL_SOCKET_BAD;
  int wanted = CURL_POLL_NONE;
  bool reading = false;
  bool writing = false;
  bool removed = false;
};

std::expected<std::shared_ptr<Multi>, std::string> Multi::create(asio::any_io_executor executor) {
  // Thread-safe since libcurl 7.84; done once for the process and never undone.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  CURLM* handle = curl_multi_init();
  if (handle == nullptr) return std::unexpected(std::string("curl_multi_init failed"));
  auto self = std::make_shared<Multi>(std::move(executor), handle);
  CURLMcode rc = curl_multi_setopt(handle, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
  if (rc == CURLM_OK) rc = curl_multi_setopt(handle, CURLMOPT_SOCKETDATA, self.get());
  if (rc == CURLM_OK) rc = curl_multi_setopt(handle, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
  if (rc == CURLM_OK) rc = curl_multi_setopt(handle, CURLMOPT_TIMERDATA, self.get());
  // Idle connections leave the pool by age alone (CURLOPT_MAXAGE_CONN), never because of a count;
  // libcurl's default would close the oldest beyond four per transfer ever added.
  if (rc == CURLM_OK)
    rc = curl_multi_setopt(handle, CURLMOPT_MAXCONNECTS, static_cast<long>(INT_MAX));
  if (rc != CURLM_OK) return std::unexpected(std::string(curl_multi_strerror(rc)));
  return self;
}

Multi::Multi(asio::any_io_executor executor, CURLM* multi)
    : strand_(asio::make_strand(std::move(executor))), multi_(multi), timer_(strand_) {}

Multi::~Multi() {
  // Every transfer's coroutine keeps the client alive, so nothing runs any more; whatever is left
  // is dropped without completing.
  for (auto& [easy, running] : running_)
    curl_multi_remove_handle(multi_, easy);
  running_.clear();
  curl_multi_cleanup(multi_);
  for (auto& [fd, watch] : watches_) {
    watch->removed = true;
    std::error_code ignored;
    watch->socket.release(ignored);
  }
}

// Hands a transfer to the strand and parks the caller's coroutine until it ends. This is a plain
// function returning the awaitable that async_initiate builds: the initiation object then never
// lives as a temporary inside a co_await expression, where g++ 12 destroys such objects twice.
asio::awaitable<Multi::Finished> Multi::perform(EasyHandle easy) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Finished)>(
      Start{shared_from_this()}, asio::use_awaitable, std::move(easy));
}

template <class Handler>
void Multi::Start::operator()(Handler handler, EasyHandle easy) const {
  // The result goes back through the coroutine's own executor, never inline on the strand, so the
  // caller's code after the co_await never holds up other transfers. Both hand-offs are deferred:
  // queued as continuations of the running handler, they run on this thread after it unless an
  // idle worker takes them, and waking one costs more than the hand-off itself.
  Done done = [handler = std::move(handler)](Finished result) mutable {
    auto executor = asio::get_associated_executor(handler);
    asio::defer(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
  };
  asio::defer(multi->strand_,
              [multi = multi, easy = std::move(easy), done = std::move(done)]() mutable {
                multi->start(std::move(easy), std::move(done));
              });
}

void Multi::start(EasyHandle easy, Done done) {
  CURL* raw = easy.get();
  running_.emplace(raw, Running{std::move(easy), std::move(done)});
  // Adding the handle makes libcurl ask for a zero timeout through on_timer; that timer's expiry
  // starts the transfer.
  if (curl_multi_add_handle(multi_, raw) != CURLM_OK) finish(raw, CURLE_FAILED_INIT);
}

int Multi::on_socket(CURL* easy, curl_socket_t fd, int what, void* self_ptr, void*) {
  auto& self = *static_cast<Multi*>(self_ptr);
  if (what == CURL_POLL_REMOVE) {
    // libcurl calls this before it closes the socket, so the descriptor is still ours to release.
    const auto found = self.watches_.find(fd);
    if (found == self.watches_.end()) return 0;
    const auto watch = std::move(found->second);
    self.watches_.erase(found);
    watch->removed = true;
    std::error_code ignored;
    watch->socket.release(ignored);
    return 0;
  }
  auto& slot = self.watches_[fd];
  if (!slot) {
    auto watch = std::make_shared<Watch>(self.strand_);
    std::error_code ec;
    // The protocol only matters to operations that are never used here; waiting for readiness
    // works on any socket, the resolver's socket pair included.
    watch->socket.assign(asio::ip::tcp::v4(), fd, ec);
    if (ec) {
      self.watches_.erase(fd);
      self.unwatchable_.push_back(easy);
      return 0;
    }
    watch->fd = fd;
    slot = std::move(watch);
  }
  slot->wanted = what;
  const auto watch = slot;
  self.arm(watch);
  return 0;
}

int Multi::on_timer(CURLM*, long timeout_ms, void* self_ptr) {
  auto& self = *static_cast<Multi*>(self_ptr);
  // Re-arming the reactor's timer is a system call that costs more than the rest of a request's
  // bookkeeping, and libcurl moves its timeout at least twice per request. Looking at libcurl's
  // timers early does no harm, so a wait that ends before the new time is kept, and on its expiry
  // waits again for what is due then. A timeout of 0 goes through the strand's queue.
  if (timeout_ms < 0) {
    self.due_.reset();
    return 0;
  }
  if (timeout_ms == 0) {
    self.due_.reset();
    asio::post(self.strand_, [weak = self.weak_from_this()] {
      if (const auto multi = weak.lock()) multi->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  self.due_ = due;
  if (!self.waiting_ || self.timer_.expiry() > due) self.wait_until(due);
  return 0;
}

void Multi::wait_until(std::chrono::steady_clock::time_point when) {
  waiting_ = true;
  // Replacing the expiry cancels a pending wait; its handler then sees operation_aborted.
  timer_.expires_at(when);
  timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (const auto multi = weak.lock()) multi->on_expiry();
  }));
}

void Multi::on_expiry() {
  waiting_ = false;
  if (!due_) return;
  if (*due_ > std::chrono::steady_clock::now()) {
    wait_until(*due_);
    return;
  }
  due_.reset();
  act(CURL_SOCKET_TIMEOUT, 0);
}

void Multi::arm(const std::shared_ptr<Watch>& watch) {
  // One wait per direction at a time. Asio re-registers the descriptor when a wait starts, so a
  // socket that is already readable completes the wait at once rather than waiting for new data.
  if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->reading) {
    watch->reading = true;
    watch->socket.async_wait(
        asio::socket_base::wait_read,
        asio::bind_executor(strand_, [weak = weak_from_this(), watch](std::error_code ec) {
          if (const auto multi = weak.lock()) multi->on_ready(watch, CURL_CSELECT_IN, ec);
        }));
  }
  if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->writing) {
    watch->writing = true;
    watch->socket.async_wait(
        asio::socket_base::wait_write,
        asio::bind_executor(strand_, [weak = weak_from_this(), watch](std::error_code ec) {
          if (const auto multi = weak.lock()) multi->on_ready(watch, CURL_CSELECT_OUT, ec);
        }));
  }
}

void Multi::on_ready(const std::shared_ptr<Watch>& watch, int direction, std::error_code ec) {
  const bool reading = direction == CURL_CSELECT_IN;
  (reading ? watch->reading : watch->writing) = false;
  if (watch->removed || ec == asio::error::operation_aborted) return;
  // libcurl may have stopped caring about this direction while the wait was pending.
  if ((watch->wanted & (reading ? CURL_POLL_IN : CURL_POLL_OUT)) == 0) return;
  act(watch->fd, ec ? CURL_CSELECT_ERR : direction);
  if (!watch->removed) arm(watch);
}

void Multi::act(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, events, &running);
  finish_done();
}

void Multi::finish_done() {
  for (CURL* easy : std::exchange(unwatchable_, {}))
    finish(easy, CURLE_COULDNT_CONNECT);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message belongs to the handle and goes away with it: copy before removing.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    finish(easy, code);
  }
}

void Multi::finish(CURL* easy, CURLcode code) {
  const auto found = running_.find(easy);
  if (found == running_.end()) return;
  Running running = std::move(found->second);
  running_.erase(found);
  curl_multi_remove_handle(multi_, easy);
  running.done(Finished{code, std::move(running.easy)});
}

}  // namespace platform::http

// platform/http/curl_bridge.cpp - libcurl's multi interface driven by Asio's reactor and timers.
#include "platform/http/curl_bridge.hpp"

#include <asio/async_result.hpp>
#include <asio/defer.hpp>
#include <asio/execution_context.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <climits>
#include <system_error>
#include <utility>

#include "platform/runtime/sync.hpp"

namespace platform::http {

// A context's Asio objects must not outlive it, but a multi belongs to a client that anything may
// hold, on any thread, until any time: a coroutine frame destroyed along with another context, say.
// So each context that has multis gets this service, and when the context shuts down (its reactor
// and scheduler still working, since this service was registered after them and so shuts down
// before them) every multi on it lets go of what it has there.
class MultiRegistry final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit MultiRegistry(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<Multi>& multi) {
    std::lock_guard lock(mutex_);
    multis_.emplace_back(multi.get(), multi);
    multi->registry_ = this;
  }

  void remove(const Multi* multi) {
    std::lock_guard lock(mutex_);
    std::erase_if(multis_, [&](const auto& entry) { return entry.first == multi; });
  }

 private:
  void shutdown() override {
    std::vector<std::pair<const Multi*, std::weak_ptr<Multi>>> multis;
    {
      std::lock_guard lock(mutex_);
      multis.swap(multis_);
    }
    // Detaching drops transfers whose coroutines may own clients and so other multis of this
    // context: those are destroyed on the way and unregister themselves, without this lock held.
    for (auto& [raw, weak] : multis) {
      if (const auto multi = weak.lock()) multi->detach();
    }
  }

  std::mutex mutex_;
  std::vector<std::pair<const Multi*, std::weak_ptr<Multi>>> multis_;
};

// A Watch lets Asio's reactor say when a socket of libcurl's is readable or writable. The sockets
// of connections are opened and closed here, through libcurl's open and close callbacks: such a
// socket is `owned`, registered with the reactor once, and watched until libcurl closes it, however
// many transfers use it from the pool. Any other socket libcurl reports (its resolver's socket
// pair) is only borrowed, from its first report until libcurl says it is done with it, and then
// released, never closed. Handlers still pending on a closed or released socket see `removed` and
// do nothing, so a descriptor number the system hands out again is never acted on for the old one.
// An owned socket that libcurl stops watching holds a connection back in the pool: `idle_since`
// says since when, until a transfer watches it again.
struct Multi::Watch {
  explicit Watch(const asio::any_io_executor& executor) : socket(executor) {}
  asio::generic::stream_protocol::socket socket;
  curl_socket_t fd = CURL_SOCKET_BAD;
  int wanted = CURL_POLL_NONE;
  bool owned = false;
  bool reading = false;
  bool writing = false;
  bool removed = false;
  std::optional<std::chrono::steady_clock::time_point> idle_since;
};

namespace {

// Waiting for readiness works on any stream socket; the protocol only matters to operations that
// are never used here.
asio::generic::stream_protocol any_stream() {
  return asio::generic::stream_protocol(asio::ip::tcp::v4().family(),
                                        asio::ip::tcp::v4().protocol());
}

void release(asio::generic::stream_protocol::socket& socket) {
  std::error_code ignored;
  socket.release(ignored);
}

}  // namespace

std::expected<std::shared_ptr<Multi>, std::string> Multi::create(
    asio::any_io_executor executor, Driver driver, std::chrono::milliseconds idle_timeout) {
  const CurlApi& api = curl();
  // Without descriptors for its wake-up pair libcurl makes the multi all the same, without one.
  CURLM* handle = api.multi_init();
  if (handle == nullptr) return std::unexpected(std::string("curl_multi_init failed"));
  std::shared_ptr<Multi> self;
  try {
    // The timers bring the context's reactor in with them unless it has one already (every
    // context of a runtime has), and making that needs descriptors.
    self = std::make_shared<Multi>(executor, driver, handle, idle_timeout);
  } catch (const std::system_error& e) {
    api.multi_cleanup(handle);
    return std::unexpected(std::string(e.what()));
  }
  if (const CURLMcode rc = set_callbacks(handle, self.get()); rc != CURLM_OK) {
    return std::unexpected(std::string(api.multi_strerror(rc)));
  }
  // After the timers: the reactor they brought into the context shuts down after the registry.
  asio::use_service<MultiRegistry>(asio::query(executor, asio::execution::context)).add(self);
  return self;
}

CURLMcode Multi::set_callbacks(CURLM* multi, Multi* self) {
  const CurlApi& api = curl();
  CURLMcode rc = api.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
  if (rc == CURLM_OK) rc = api.multi_setopt(multi, CURLMOPT_SOCKETDATA, self);
  if (rc == CURLM_OK) rc = api.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
  if (rc == CURLM_OK) rc = api.multi_setopt(multi, CURLMOPT_TIMERDATA, self);
  // Idle connections leave the pool by age alone, never because of a count; libcurl's default
  // would close the oldest beyond four per transfer ever added.
  if (rc == CURLM_OK) {
    rc = api.multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(INT_MAX));
  }
  return rc;
}

Multi::Multi(asio::any_io_executor executor, Driver driver, CURLM* multi,
             std::chrono::milliseconds idle_timeout)
    : executor_(driver == Driver::strand ? asio::any_io_executor(asio::make_strand(executor))
                                         : std::move(executor)),
      driver_(driver),
      multi_(multi),
      timer_(std::in_place, executor_),
      idle_timeout_(idle_timeout),
      idle_timer_(std::in_place, executor_) {}

Multi::~Multi() {
  if (registry_ != nullptr) registry_->remove(this);
  // Every transfer's coroutine keeps the client alive, so nothing runs any more; whatever is left
  // is dropped without completing.
  if (multi_ != nullptr) {
    for (auto& [easy, running] : running_)
      curl().multi_remove_handle(multi_, easy);
    curl().multi_cleanup(multi_);
  }
  release_watches();
}

void Multi::release_watches() {
  // libcurl closed every socket it opened here while its handles were cleaned up; whatever is
  // left is released rather than closed, since closing is libcurl's.
  for (auto& [fd, watch] : watches_) {
    watch->removed = true;
    release(watch->socket);
  }
  watches_.clear();
}

void Multi::detach() {
  registry_ = nullptr;
  detached_.store(true, std::memory_order_release);
  // The handlers hold the coroutines of the transfers; they go last, once nothing here is in use,
  // since destroying them may destroy clients and their multis.
  auto running = std::exchange(running_, {});
  if (multi_ != nullptr) {
    const CurlApi& api = curl();
    for (auto& [easy, entry] : running)
      api.multi_remove_handle(multi_, easy);
    api.multi_cleanup(std::exchange(multi_, nullptr));
  }
  release_watches();
  timer_.reset();
  idle_timer_.reset();
  // A strand made on the context is the context's too.
  executor_ = asio::any_io_executor();
  running.clear();
}

EasyHandle Multi::take_idle() {
  std::unique_lock lock(idle_mutex_, std::defer_lock);
  if (driver_ == Driver::strand) lock.lock();
  if (idle_.empty()) return nullptr;
  EasyHandle easy = std::move(idle_.back());
  idle_.pop_back();
  return easy;
}

void Multi::give_back(EasyHandle easy) {
  // As many idle handles as requests were ever in flight at once, up to a bound.
  constexpr std::size_t kMaxIdle = 32;
  std::unique_lock lock(idle_mutex_, std::defer_lock);
  if (driver_ == Driver::strand) lock.lock();
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(easy));
}

// Hands a transfer to the multi and parks the caller's coroutine until it ends. This is a plain
// function returning the awaitable that async_initiate builds: the initiation object then never
// lives as a temporary inside a co_await expression, where g++ 12 destroys such objects twice.
asio::awaitable<Multi::Finished> Multi::perform(EasyHandle easy) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Finished)>(
      Start{shared_from_this()}, asio::use_awaitable, std::move(easy));
}

template <class Handler>
void Multi::Start::operator()(Handler handler, EasyHandle easy) const {
  // The result goes back through the coroutine's own executor, never inline, so the caller's code
  // after the co_await never runs inside the multi's bookkeeping; deferred, it runs after the
  // current handler rather than waking a thread. The caller's code runs only once this thread is
  // done with the hand-off, so that a caller on a foreign context (a thread pool joined once the
  // result is in) cannot be destroyed while this thread is still inside it.
  Done done = [handler = std::move(handler)](Finished result) mutable {
    auto executor = asio::get_associated_executor(handler);
    runtime::detail::post_from_any_thread(
        std::move(executor), [handler = std::move(handler), result = std::move(result)]() mutable {
          std::move(handler)(std::move(result));
        });
  };
  // A worker's multi is called on its own thread: the transfer starts right here; and so fails
  // a transfer on a multi whose context is gone, with nothing of that context left to go through.
  if (multi->driver_ == Driver::own_thread || multi->detached()) {
    multi->start(std::move(easy), std::move(done));
    return;
  }
  asio::defer(multi->executor_,
              [multi = multi, easy = std::move(easy), done = std::move(done)]() mutable {
                multi->start(std::move(easy), std::move(done));
              });
}

void Multi::start(EasyHandle easy, Done done) {
  if (multi_ == nullptr) {
    done(Finished{CURLE_FAILED_INIT, std::move(easy)});
    return;
  }
  CURL* raw = easy.get();
  running_.emplace(raw, Running{std::move(easy), std::move(done)});
  // Adding the handle makes libcurl ask for a zero timeout through on_timer; acting on it right
  // after adding starts the transfer without another round of the event loop.
  adding_ = true;
  kick_ = false;
  const CURLMcode added = curl().multi_add_handle(multi_, raw);
  adding_ = false;
  if (added != CURLM_OK) {
    finish(raw, CURLE_FAILED_INIT);
    return;
  }
  if (std::exchange(kick_, false)) act(CURL_SOCKET_TIMEOUT, 0);
}

CURLcode Multi::adopt(CURL* easy) {
  return set_socket_callbacks(easy, this);
}

CURLcode Multi::set_socket_callbacks(CURL* easy, Multi* self) {
  const CurlApi& api = curl();
  CURLcode rc = api.easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Multi::on_open);
  if (rc == CURLE_OK) rc = api.easy_setopt(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(self));
  if (rc == CURLE_OK) rc = api.easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Multi::on_close);
  if (rc == CURLE_OK) rc = api.easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(self));
  return rc;
}

curl_socket_t Multi::on_open(void* self_ptr, curlsocktype, curl_sockaddr* address) {
  auto& self = *static_cast<Multi*>(self_ptr);
  const asio::generic::stream_protocol protocol(address->family, address->protocol);
  if (address->socktype != protocol.type()) return CURL_SOCKET_BAD;
  auto watch = std::make_shared<Watch>(self.executor_);
  std::error_code ec;
  // Opening registers the descriptor with the reactor, once for the socket's life.
  watch->socket.open(protocol, ec);
  if (ec) return CURL_SOCKET_BAD;
  const curl_socket_t fd = watch->socket.native_handle();
  watch->fd = fd;
  watch->owned = true;
  auto& slot = self.watches_[fd];
  if (slot) {
    // A borrowed socket closed without being reported gone: its number is this socket's now.
    // Releasing it takes the number out of the reactor, so the new socket is registered again.
    slot->removed = true;
    release(slot->socket);
    const auto native = watch->socket.release(ec);
    if (!ec) watch->socket.assign(protocol, native, ec);
    if (ec) {
      self.watches_.erase(fd);
      return CURL_SOCKET_BAD;
    }
  }
  slot = std::move(watch);
  return fd;
}

int Multi::on_close(void* self_ptr, curl_socket_t fd) {
  auto& self = *static_cast<Multi*>(self_ptr);
  std::shared_ptr<Watch> watch;
  if (const auto found = self.watches_.find(fd); found != self.watches_.end()) {
    watch = std::move(found->second);
    self.watches_.erase(found);
    watch->removed = true;
  }
  std::error_code ec;
  if (!watch || !watch->owned) {
    // Not a socket opened here; it is closed all the same, as libcurl would have.
    if (watch) release(watch->socket);
    watch = std::make_shared<Watch>(self.executor_);
    watch->socket.assign(any_stream(), fd, ec);
    if (ec) return 1;
  }
  // Closing aborts the pending waits, whose handlers then see `removed`.
  watch->socket.close(ec);
  return ec ? 1 : 0;
}

int Multi::on_socket(CURL* easy, curl_socket_t fd, int what, void* self_ptr, void*) {
  auto& self = *static_cast<Multi*>(self_ptr);
  if (what == CURL_POLL_REMOVE) {
    const auto found = self.watches_.find(fd);
    if (found == self.watches_.end()) return 0;
    if (found->second->owned) {
      // A connection going back to the pool stays registered; a wait still pending then ends
      // unheeded, or serves the next transfer on the connection.
      found->second->wanted = CURL_POLL_NONE;
      self.went_idle(*found->second);
      return 0;
    }
    // libcurl calls this before it closes the socket, so the descriptor is still ours to release.
    const auto watch = std::move(found->second);
    self.watches_.erase(found);
    watch->removed = true;
    release(watch->socket);
    return 0;
  }
  auto& slot = self.watches_[fd];
  if (!slot) {
    auto watch = std::make_shared<Watch>(self.executor_);
    std::error_code ec;
    watch->socket.assign(any_stream(), fd, ec);
    if (ec) {
      self.watches_.erase(fd);
      self.unwatchable_.push_back(easy);
      return 0;
    }
    watch->fd = fd;
    slot = std::move(watch);
  }
  slot->wanted = what;
  slot->idle_since.reset();
  const auto watch = slot;
  self.arm(watch);
  return 0;
}

int Multi::on_timer(CURLM*, long timeout_ms, void* self_ptr) {
  auto& self = *static_cast<Multi*>(self_ptr);
  // Re-arming the reactor's timer is a system call that costs more than the rest of a request's
  // bookkeeping, and libcurl moves its timeout at least twice per request. Looking at libcurl's
  // timers early does no harm, so a wait that ends before the new time is kept, and on its expiry
  // waits again for what is due then. A timeout of 0 goes through the executor's queue.
  if (timeout_ms < 0 || !self.timer_) {
    self.due_.reset();
    return 0;
  }
  if (timeout_ms == 0) {
    self.due_.reset();
    if (self.adding_) {
      self.kick_ = true;
      return 0;
    }
    asio::post(self.executor_, [weak = self.weak_from_this()] {
      if (const auto multi = weak.lock()) multi->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  self.due_ = due;
  if (!self.waiting_ || self.timer_->expiry() > due) self.wait_until(due);
  return 0;
}

void Multi::wait_until(std::chrono::steady_clock::time_point when) {
  waiting_ = true;
  // Replacing the expiry cancels a pending wait; its handler then sees operation_aborted. The
  // handler runs on the timer's executor, the multi's.
  timer_->expires_at(when);
  timer_->async_wait([weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (const auto multi = weak.lock()) multi->on_expiry();
  });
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

void Multi::went_idle(Watch& watch) {
  // A transfer that has to wait on its connection has libcurl watch its socket until the transfer
  // is done with it and the connection is back in the pool (or about to be closed, which on_close
  // then sees), and each transfer's end marks the connection it leaves behind.
  watch.idle_since = std::chrono::steady_clock::now();
  // Every idle time is as long, so a pending wait ends no later than this one would.
  if (!idle_waiting_ && idle_timer_) wait_idle(*watch.idle_since + idle_timeout_);
}

void Multi::wait_idle(std::chrono::steady_clock::time_point when) {
  idle_waiting_ = true;
  idle_timer_->expires_at(when);
  idle_timer_->async_wait([weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (const auto multi = weak.lock()) multi->on_idle_expiry();
  });
}

void Multi::on_idle_expiry() {
  idle_waiting_ = false;
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> next;
  for (auto& [fd, watch] : watches_) {
    if (!watch->idle_since) continue;
    const auto due = *watch->idle_since + idle_timeout_;
    if (due > now) {
      if (!next || due < *next) next = due;
      continue;
    }
    // Shut down, not closed: libcurl still holds the descriptor in its pool. The peer sees the
    // connection end now; libcurl finds it dead the next time a transfer of this multi looks for
    // a connection (or when the multi goes) and closes it through on_close. Until then the
    // descriptor stays open, and a wait still pending on it ends unheeded.
    watch->idle_since.reset();
    std::error_code ignored;
    watch->socket.shutdown(asio::socket_base::shutdown_both, ignored);
  }
  if (next) wait_idle(*next);
}

void Multi::arm(const std::shared_ptr<Watch>& watch) {
  // One wait per direction at a time. Asio re-registers the descriptor when a wait starts, so a
  // socket that is already readable completes the wait at once rather than waiting for new data.
  // The handlers run on the socket's executor, the multi's.
  if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->reading) {
    watch->reading = true;
    watch->socket.async_wait(asio::socket_base::wait_read,
                             [weak = weak_from_this(), watch](std::error_code ec) {
                               if (const auto multi = weak.lock()) {
                                 multi->on_ready(watch, CURL_CSELECT_IN, ec);
                               }
                             });
  }
  if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->writing) {
    watch->writing = true;
    watch->socket.async_wait(asio::socket_base::wait_write,
                             [weak = weak_from_this(), watch](std::error_code ec) {
                               if (const auto multi = weak.lock()) {
                                 multi->on_ready(watch, CURL_CSELECT_OUT, ec);
                               }
                             });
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
  if (multi_ == nullptr) return;
  int running = 0;
  curl().multi_socket_action(multi_, fd, events, &running);
  finish_done();
}

void Multi::finish_done() {
  for (CURL* easy : std::exchange(unwatchable_, {}))
    finish(easy, CURLE_COULDNT_CONNECT);
  int left = 0;
  while (CURLMsg* message = curl().multi_info_read(multi_, &left)) {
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
  // The connection the transfer leaves in the pool is idle from now on. libcurl names it here
  // even when it never reported its socket: a transfer on a kept-alive connection that is sent
  // and answered within one call into libcurl needs no wait on it. (Such a transfer runs inside
  // one handler, so no idle expiry comes between its start and its end.)
  curl_socket_t connection = CURL_SOCKET_BAD;
  if (curl().easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &connection) == CURLE_OK) {
    if (const auto watch = watches_.find(connection);
        watch != watches_.end() && watch->second->owned) {
      went_idle(*watch->second);
    }
  }
  curl().multi_remove_handle(multi_, easy);
  running.done(Finished{code, std::move(running.easy)});
}

}  // namespace platform::http

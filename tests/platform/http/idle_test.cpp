// tests/platform/http/idle_test.cpp - a kept-alive connection that no request uses is closed once
// its idle time has passed, without a further request; the next request opens a new one.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "harness.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "raw_server.hpp"

namespace {

using platform::http::Client;
using namespace http_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers each request of a connection, then notes when the client closed it: the time before its
// last answer went out (the client cannot have finished with the connection earlier) and the time
// the close arrived.
class ClosingWatch {
 public:
  RawServer::Script script() {
    return [this](Connection& connection) {
      Clock::time_point answered{};
      while (connection.read_request()) {
        answered = Clock::now();
        connection.write(response(200, "idle"));
      }
      const Clock::time_point closed = Clock::now();
      {
        std::lock_guard lock(mutex_);
        idle_for_.push_back(closed - answered);
      }
      changed_.notify_all();
    };
  }

  // How long each of the first `count` connections to close stayed open after its last answer
  // began; none when they did not all close within the guard.
  std::optional<std::vector<Clock::duration>> wait_for_closes(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 30s, [&] { return idle_for_.size() >= count; })) {
      return std::nullopt;
    }
    return idle_for_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::duration> idle_for_;
};

std::string send_from(asio::any_io_executor executor, Client& client, std::string url) {
  return describe(
      asio::co_spawn(executor, client.send(request("GET", std::move(url))), asio::use_future)
          .get());
}

TEST(HttpIdle, AConnectionIdleForTheIdleTimeIsClosedWithoutAnotherRequest) {
  constexpr auto idle = 300ms;
  ClosingWatch watch;
  RawServer server(watch.script());
  platform::runtime::Runtime runtime(1);
  asio::thread_pool pool(1);
  const auto client = Client::create(
      runtime.executor(), {.total_timeout = 10s, .extra_root_pem = {}, .idle_timeout = idle});
  struct {
    std::string name;
    asio::any_io_executor executor;
  } cases[] = {{"worker", runtime.executor(0)}, {"other thread", pool.get_executor()}};
  std::size_t closes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send_from(c.executor, *client, server.url("/a")), "200 idle");
    EXPECT_EQ(send_from(c.executor, *client, server.url("/b")), "200 idle");
    const auto idle_for = watch.wait_for_closes(++closes);
    ASSERT_TRUE(idle_for.has_value()) << "the connection is still open";
    EXPECT_GE(idle_for->back(), idle);
    // The pool held the closed connection; the next request finds it gone and opens another.
    EXPECT_EQ(send_from(c.executor, *client, server.url("/c")), "200 idle");
    EXPECT_EQ(server.connections(), static_cast<int>(closes) + 1);
    ASSERT_TRUE(watch.wait_for_closes(++closes).has_value()) << "the new connection stays open";
  }
  pool.join();
}

// libcurl reports a connection's socket only when a transfer has to wait on it. Here the answer to
// the second request is on the kept-alive connection before that request is sent, so its transfer
// is sent and answered within one call into libcurl, without a word about the socket: the idle time
// still counts from that transfer's end. The Windows build's libcurl, under wine, takes such a
// connection for dead and opens another, so there the case cannot be set up.
#ifndef _WIN32
TEST(HttpIdle, ATransferThatNeverWaitsOnItsConnectionStillUsesIt) {
  constexpr auto idle = 2s;
  std::mutex mutex;
  std::condition_variable changed;
  bool send_second = false;
  std::optional<Clock::time_point> second_answered;
  std::optional<Clock::duration> idle_for;
  RawServer server([&](Connection& connection) {
    if (!connection.read_request()) return;
    connection.write(response(200, "first"));
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return send_second; });
    second_answered = Clock::now();
    lock.unlock();
    connection.write(response(200, "second"));
    changed.notify_all();
    // The second request, already answered, then nothing until the close.
    (void)connection.read_request();
    (void)connection.read_rest();
    lock.lock();
    idle_for = Clock::now() - *second_answered;
    changed.notify_all();
  });
  platform::runtime::Runtime runtime(1);
  const auto client = Client::create(
      runtime.executor(), {.total_timeout = 10s, .extra_root_pem = {}, .idle_timeout = idle});
  EXPECT_EQ(send_from(runtime.executor(0), *client, server.url("/first")), "200 first");
  // Long enough for a clock that ran from the first transfer's end to show; far below the idle
  // time, which the work between the two requests does not use up on any machine.
  std::this_thread::sleep_for(200ms);
  {
    std::unique_lock lock(mutex);
    send_second = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return second_answered.has_value(); }));
  }
  // The answer has been written; the connection holds it when the request goes out.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(send_from(runtime.executor(0), *client, server.url("/second")), "200 second");
  EXPECT_EQ(server.connections(), 1);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return idle_for.has_value(); }))
      << "the connection is still open";
  EXPECT_GE(*idle_for, idle);
}
#endif

}  // namespace

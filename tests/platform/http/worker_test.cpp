// tests/platform/http/worker_test.cpp - requests on the worker threads of a Runtime: each worker's
// own connections, resumption on the sending worker, and the runtime destroyed before the client.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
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
using platform::runtime::Runtime;
using namespace http_test;
using namespace std::chrono_literals;

// Where a request was sent from and where its coroutine went on after the answer.
struct Sent {
  std::optional<std::size_t> worker_before;
  std::optional<std::size_t> worker_after;
  std::thread::id thread_before;
  std::thread::id thread_after;
  std::string outcome;
};

std::optional<std::size_t> worker_index() {
  const auto* worker = platform::runtime::this_worker();
  return worker ? std::optional<std::size_t>(worker->index) : std::nullopt;
}

asio::awaitable<Sent> send_and_note(std::shared_ptr<Client> client, std::string url) {
  Sent sent;
  sent.worker_before = worker_index();
  sent.thread_before = std::this_thread::get_id();
  auto outcome = co_await client->send(request("GET", std::move(url)));
  sent.worker_after = worker_index();
  sent.thread_after = std::this_thread::get_id();
  sent.outcome = describe(outcome);
  co_return sent;
}

Sent send_on(asio::any_io_executor executor, const std::shared_ptr<Client>& client,
             const std::string& url) {
  return asio::co_spawn(executor, send_and_note(client, url), asio::use_future).get();
}

TEST(HttpWorkers, EachWorkerSendsOnItsOwnConnectionsAndResumesOnItself) {
  RawServer server(RawServer::answer_all(response(200, "ok")));
  Runtime runtime(2);
  const auto client = Client::create(runtime.executor(), {});
  // One after another: worker 0, worker 1, then each again. A pool shared by the workers would
  // carry all four requests on one connection.
  for (std::size_t worker : {0u, 1u, 0u, 1u}) {
    SCOPED_TRACE(worker);
    const Sent sent = send_on(runtime.executor(worker), client, server.url("/w"));
    EXPECT_EQ(sent.outcome, "200 ok");
    EXPECT_EQ(sent.worker_before, worker);
    EXPECT_EQ(sent.worker_after, worker);
    EXPECT_EQ(sent.thread_after, sent.thread_before);
  }
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.connections(), 2);

  // A thread that is no worker shares one pool with every other such thread.
  asio::thread_pool pool(2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Sent sent = send_on(pool.get_executor(), client, server.url("/p"));
    EXPECT_EQ(sent.outcome, "200 ok");
    EXPECT_EQ(sent.worker_before, std::nullopt);
    EXPECT_EQ(sent.worker_after, std::nullopt);
  }
  EXPECT_EQ(server.connections(), 3);
  pool.join();
}

TEST(HttpWorkers, TransfersOnTwoWorkersAtOnceBothComplete) {
  std::mutex mutex;
  std::condition_variable both_in;
  int arrived = 0;
  // Each answer waits until both requests have arrived, so they are in flight together.
  RawServer server([&](Connection& connection) {
    while (const auto received = connection.read_request()) {
      std::unique_lock lock(mutex);
      ++arrived;
      both_in.notify_all();
      const bool together = both_in.wait_for(lock, 30s, [&] { return arrived >= 2; });
      lock.unlock();
      connection.write(response(200, together ? target_of(*received) : "alone"));
    }
  });
  Runtime runtime(2);
  const auto client = Client::create(runtime.executor(), {});
  auto first = asio::co_spawn(runtime.executor(0), send_and_note(client, server.url("/0")),
                              asio::use_future);
  auto second = asio::co_spawn(runtime.executor(1), send_and_note(client, server.url("/1")),
                               asio::use_future);
  const Sent sent[] = {first.get(), second.get()};
  for (std::size_t worker = 0; worker < 2; ++worker) {
    SCOPED_TRACE(worker);
    EXPECT_EQ(sent[worker].outcome, "200 /" + std::to_string(worker));
    EXPECT_EQ(sent[worker].worker_after, worker);
    EXPECT_EQ(sent[worker].thread_after, sent[worker].thread_before);
  }
  EXPECT_NE(sent[0].thread_after, sent[1].thread_after);
}

// Connections closed by the server, between requests or in the middle of a body, give way to new
// ones, which the system usually hands the same descriptor numbers; on a worker's multi and on
// the one shared by other threads alike. Each connection answers "/k" and keeps going, answers
// "/last" and closes, or resets in the middle of the body for "/reset".
TEST(HttpWorkers, ServerClosedConnectionsGiveWayToNewOnes) {
  std::mutex mutex;
  std::condition_variable changed;
  int ended = 0;
  RawServer server([&](Connection& connection) {
    while (const auto received = connection.read_request()) {
      const std::string target = target_of(*received);
      if (target == "/reset") {
        connection.write("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\nsome");
        connection.reset();
      } else {
        connection.write(response(200, "kept"));
        if (target == "/k") continue;
        std::error_code ignored;
        connection.socket().close(ignored);
      }
      std::lock_guard lock(mutex);
      ++ended;
      changed.notify_all();
      return;
    }
  });
  const auto wait_for_ended = [&](int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return ended >= count; });
  };
  Runtime runtime(1);
  asio::thread_pool pool(2);
  const auto client = Client::create(runtime.executor(), {});
  struct {
    std::string name;
    asio::any_io_executor executor;
  } cases[] = {{"worker", runtime.executor(0)}, {"other thread", pool.get_executor()}};
  // Connections the server closed, and those still open at the end of a case.
  int closed = 0;
  int open = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto send = [&](std::string_view path) {
      return send_on(c.executor, client, server.url(path)).outcome;
    };
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send("/k"), "200 kept");
      EXPECT_EQ(send("/last"), "200 kept");
      ++closed;
      // The close has reached the client before its next request looks at the pooled connection.
      ASSERT_TRUE(wait_for_ended(closed));
    }
    EXPECT_EQ(send("/k"), "200 kept");
    EXPECT_EQ(send("/reset"), "200 some [error decoding response body]");
    ++closed;
    ASSERT_TRUE(wait_for_ended(closed));
    EXPECT_EQ(send("/k"), "200 kept");
    EXPECT_EQ(send("/k"), "200 kept");
    ++open;
    EXPECT_EQ(server.connections(), closed + open);
  }
  pool.join();
}

// The runtime goes first while a request is in flight on its last worker, whose coroutine holds
// the only reference to the client; worker 0 has connections of the client too. Destroying the
// contexts drops the request, which frees the client, whose multi on the context destroyed first
// must not touch it; the connection of the dropped request is closed.
TEST(HttpWorkers, RuntimeDestroyedWithARequestInFlight) {
  std::mutex mutex;
  std::condition_variable changed;
  bool stalled_arrived = false;
  bool stalled_closed = false;
  RawServer server([&](Connection& connection) {
    while (const auto received = connection.read_request()) {
      if (target_of(*received) != "/stall") {
        connection.write(response(200, "quick"));
        continue;
      }
      {
        std::lock_guard lock(mutex);
        stalled_arrived = true;
      }
      changed.notify_all();
      // Whatever arrives until the client closes the connection.
      (void)connection.read_rest();
      {
        std::lock_guard lock(mutex);
        stalled_closed = true;
      }
      changed.notify_all();
      return;
    }
  });
  std::weak_ptr<Client> weak;
  {
    Runtime runtime(2);
    auto client = Client::create(runtime.executor(), {});
    weak = client;
    EXPECT_EQ(send_on(runtime.executor(0), client, server.url("/quick")).outcome, "200 quick");
    asio::co_spawn(runtime.executor(1), send_and_note(std::move(client), server.url("/stall")),
                   [](std::exception_ptr, Sent) {});
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return stalled_arrived; }));
  }
  EXPECT_TRUE(weak.expired());
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return stalled_closed; }));
}

}  // namespace

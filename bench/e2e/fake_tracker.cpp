// bench/e2e/fake_tracker.cpp - a fast HTTP/1.1 keep-alive server of fixed answers on 127.0.0.1.
#include "bench/e2e/fake_tracker.hpp"

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace bench_e2e {
namespace {

using asio::ip::tcp;
// Awaiting with this token yields an (error, value) tuple instead of throwing, so a failed accept,
// read or write ends its task through the error check rather than through an exception reaching
// the co_spawn handlers.
constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "fake tracker: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Only ASCII A to Z are folded; other bytes are compared as they are, so "Content-Length" matches
// "content-length".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The declared body length of a request head; GET requests normally have none.
std::size_t content_length(std::string_view head) {
  // Scanning starts at the first CRLF, so the request line is skipped. The head passed in stops
  // before the blank line, so the last header has no CRLF after it, and npos makes the substring
  // run to the end.
  std::size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    std::string_view header = head.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t colon = header.find(':');
    if (colon != std::string_view::npos &&
        equal_ignoring_case(header.substr(0, colon), "content-length")) {
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      std::size_t length = 0;
      // If the value has no leading digits, length stays 0 and the request counts as bodiless. The
      // first content-length header found wins.
      std::from_chars(value.data(), value.data() + value.size(), length);
      return length;
    }
    line = end;
  }
  return 0;
}

// Each answer is built once, when the table is filled, so serving a request only writes bytes that
// already exist. No connection header is sent, so the peer keeps the HTTP/1.1 default of
// keep-alive.
std::string response(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\ncontent-type: application/json;charset=UTF-8\r\ncontent-length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace

// The response table is filled in the constructor before any thread runs io, and afterwards it is
// only searched. Several io threads can serve connections at once, which is why the counters are
// atomic.
struct FakeTracker::State {
  std::unordered_map<std::string, std::string> responses;  // target -> whole response bytes
  std::string not_found = response("404 Not Found", "");
  std::atomic<std::uint64_t> answered{0};
  std::atomic<std::uint64_t> unknown{0};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;

  // The returned reference points into the map or to not_found; both outlive every write, because
  // the map is never changed after construction.
  const std::string& answer_for(std::string_view target) {
    auto found = responses.find(std::string(target));
    if (found == responses.end()) {
      unknown.fetch_add(1, std::memory_order_relaxed);
      return not_found;
    }
    answered.fetch_add(1, std::memory_order_relaxed);
    return found->second;
  }

  // One connection: requests are answered in the order they arrive, pipelined or not; the
  // connection ends when the peer closes it or a read or write fails.
  asio::awaitable<void> serve(tcp::socket socket) {
    // The buffer keeps the bytes received so far. begin is the offset of the first request not yet
    // answered.
    std::string buffer;
    std::array<char, 16384> chunk{};
    std::size_t begin = 0;
    for (;;) {
      const std::size_t head_end = buffer.find("\r\n\r\n", begin);
      std::size_t request_end = std::string::npos;
      if (head_end != std::string::npos) {
        request_end =
            head_end + 4 + content_length(std::string_view(buffer).substr(begin, head_end - begin));
      }
      // The bytes are incomplete when there is no blank line yet, or the declared body has not
      // fully arrived. Example: two 50-byte pipelined GETs plus 10 bytes of a third are answered
      // without another read; then begin is 100, those 100 bytes are erased, and the socket is
      // read again.
      if (request_end == std::string::npos || request_end > buffer.size()) {
        buffer.erase(0, begin);
        begin = 0;
        auto [error, n] = co_await socket.async_read_some(asio::buffer(chunk), as_result);
        if (error) co_return;
        buffer.append(chunk.data(), n);
        continue;
      }
      std::string_view line = std::string_view(buffer).substr(begin, head_end - begin);
      line = line.substr(0, line.find("\r\n"));
      const std::size_t first = line.find(' ');
      // When the line has no space, first is npos, so first + 1 wraps to 0. The second search then
      // finds no space either, and target stays empty. The method is never checked.
      const std::size_t second = line.find(' ', first + 1);
      std::string_view target;
      if (first != std::string_view::npos && second != std::string_view::npos) {
        target = line.substr(first + 1, second - first - 1);
      }
      const std::string& answer = answer_for(target);
      begin = request_end;
      // The whole answer is written before the next request is parsed, so answers leave in the
      // order the requests came.
      auto [error, n] = co_await asio::async_write(socket, asio::buffer(answer), as_result);
      if (error) co_return;
    }
  }

  asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(as_result);
      if (error) co_return;
      // Nagle's delay is turned off so that small answers go out at once. This throwing overload
      // turns a failure into an exception, which ends the accepting task through die.
      socket.set_option(tcp::no_delay(true));
      asio::co_spawn(io, serve(std::move(socket)), [](std::exception_ptr failure) {
        if (failure) die("a connection task threw");
      });
    }
  }
};

// For a duplicate target, emplace keeps the first body. Binding to port 0 lets the system choose
// the port. Each setup step runs only if the previous one succeeded, so die reports the first
// failure. With zero threads, nothing runs io and no request is answered.
FakeTracker::FakeTracker(std::vector<std::pair<std::string, std::string>> answers,
                         std::size_t threads)
    : state_(std::make_unique<State>()) {
  for (auto& [target, body] : answers) {
    state_->responses.emplace(std::move(target), response("200 OK", body));
  }
  asio::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol(), error);
  if (!error) state_->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) state_->acceptor.bind(endpoint, error);
  if (!error) state_->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) die("cannot listen on 127.0.0.1: " + error.message());
  asio::co_spawn(state_->io, state_->accept(), [](std::exception_ptr failure) {
    if (failure) die("the accepting task threw");
  });
  for (std::size_t i = 0; i < threads; ++i) {
    state_->threads.emplace_back([this] { state_->io.run(); });
  }
}

// stop makes run return in every thread. The joins finish before state_ is destroyed, so no thread
// touches freed state.
FakeTracker::~FakeTracker() {
  state_->io.stop();
  for (std::thread& thread : state_->threads)
    thread.join();
}

std::uint16_t FakeTracker::port() const {
  return state_->acceptor.local_endpoint().port();
}

// Both counters are read relaxed, so the value is a snapshot that can lag requests still in
// flight.
std::uint64_t FakeTracker::answered() const {
  return state_->answered.load(std::memory_order_relaxed);
}

std::uint64_t FakeTracker::unknown() const {
  return state_->unknown.load(std::memory_order_relaxed);
}

}  // namespace bench_e2e

// tests/platform/http/raw_server.cpp - a scripted TCP server on 127.0.0.1 that sees the raw bytes.
#include "raw_server.hpp"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "tests/support/http_request.hpp"

namespace http_test {

// For example, response(200, "ok") gives a status line with the reason from reason_phrase, then
// "content-length: 2", an empty line and "ok".
std::string response(int status, std::string_view body, std::string_view extra_headers) {
  return "HTTP/1.1 " + std::to_string(status) + " " +
         std::string(test_support::reason_phrase(status)) + "\r\n" + std::string(extra_headers) +
         "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Takes the text between the first and second spaces: in "GET /a?b HTTP/1.1" the target starts at
// 4 and the second space at 8 ends it, giving "/a?b".
std::string target_of(std::string_view request) {
  const auto start = request.find(' ') + 1;
  return std::string(request.substr(start, request.find(' ', start) - start));
}

Connection::Connection(RawServer& server, asio::ip::tcp::socket socket)
    : server_(server), socket_(std::move(socket)) {}

// Bytes past the end of one request stay in buffered_ for the next call, so requests pipelined on
// one connection are returned one at a time.
std::optional<std::string> Connection::read_request() {
  std::optional<std::size_t> head;
  while (!(head = test_support::head_size(buffered_))) {
    if (!read_more()) return std::nullopt;
  }
  const auto request = test_support::parse_head(std::string_view(buffered_).substr(0, *head));
  if (!request) return std::nullopt;
  // The body may need more reads; each round hands read_body the whole buffered tail after the
  // head until it reports the body whole or malformed.
  for (;;) {
    const test_support::BodyRead body =
        test_support::read_body(*request, std::string_view(buffered_).substr(*head));
    if (body.state == test_support::BodyRead::State::malformed) return std::nullopt;
    if (body.state == test_support::BodyRead::State::whole) {
      // The recorded and returned bytes are the head plus exactly body.size bytes of body.
      std::string bytes = buffered_.substr(0, *head + body.size);
      buffered_.erase(0, bytes.size());
      server_.record(bytes);
      return bytes;
    }
    if (!read_more()) return std::nullopt;
  }
}

bool Connection::read_more() {
  char chunk[4096];
  std::error_code ec;
  const std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
  // A read that succeeds after stopping began still ends reading, so scripts return soon after the
  // destructor's shutdowns.
  if (ec || server_.stopping()) return false;
  buffered_.append(chunk, n);
  return true;
}

// Returns bytes left over from read_request as well, and leaves the buffer empty.
std::string Connection::read_rest() {
  while (read_more()) {
  }
  return std::exchange(buffered_, {});
}

void Connection::write(std::string_view bytes) {
  std::error_code ec;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
}

void Connection::stall() {
  std::unique_lock lock(server_.mutex_);
  server_.stopped_.wait(lock, [&] { return server_.stopping_; });
}

// Lingering with a zero timeout makes close send a reset instead of an orderly shutdown; errors
// are ignored.
void Connection::reset() {
  std::error_code ec;
  socket_.set_option(asio::socket_base::linger(true, 0), ec);
  socket_.close(ec);
}

// Port 0 lets the system choose a free port, which local_endpoint then reads back.
RawServer::RawServer(Script script)
    : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      script_(std::move(script)) {
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer() {
  {
    std::lock_guard lock(mutex_);
    // This is set under the mutex that connection threads take to join open_. A connection that
    // joined before this point is shut down here; any later one sees stopping_ and returns without
    // running the script.
    stopping_ = true;
    // Wakes scripts blocked in a read; the sockets themselves close on their own threads.
    for (Connection* open : open_) {
      std::error_code ec;
      open->socket().shutdown(asio::socket_base::shutdown_both, ec);
    }
  }
  // Wakes scripts blocked in stall.
  stopped_.notify_all();
  {
    // A connection of our own wakes the blocking accept.
    asio::ip::tcp::socket waker(io_);
    std::error_code ec;
    waker.connect(acceptor_.local_endpoint(), ec);
  }
  // Once the accept thread has ended, no thread can be added to threads_, so this loop joins them
  // all.
  acceptor_thread_.join();
  for (auto& thread : threads_)
    thread.join();
}

std::string RawServer::url(std::string_view path) const {
  return "http://" + authority() + std::string(path);
}

std::string RawServer::authority() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int RawServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

RawServer::Script RawServer::answer_all(std::string response) {
  return [response = std::move(response)](Connection& connection) {
    while (connection.read_request())
      connection.write(response);
  };
}

RawServer::Script RawServer::answer_by_target(
    std::function<std::string(const std::string& target)> answer) {
  return [answer = std::move(answer)](Connection& connection) {
    while (const auto request = connection.read_request()) {
      connection.write(answer(target_of(*request)));
    }
  };
}

void RawServer::accept_loop() {
  for (;;) {
    asio::ip::tcp::socket socket(io_);
    std::error_code ec;
    acceptor_.accept(socket, ec);
    std::lock_guard lock(mutex_);
    // The destructor's waker, or any connection accepted after stopping began, ends the loop here.
    // Any other failed accept is retried, and only connections accepted before stopping are
    // counted.
    if (stopping_) return;
    if (ec) continue;
    ++connections_;
    // The Connection lives on its thread's stack. open_ holds its address only while script_ runs,
    // so the destructor shuts down only connections still in use.
    threads_.emplace_back([this, socket = std::move(socket)]() mutable {
      Connection connection(*this, std::move(socket));
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        open_.push_back(&connection);
      }
      script_(connection);
      std::lock_guard lock(mutex_);
      std::erase(open_, &connection);
    });
  }
}

void RawServer::record(std::string request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

bool RawServer::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace http_test

// tests/platform/http/raw_server.hpp - a scripted TCP server on 127.0.0.1 that sees the raw bytes.
#pragma once

#include <asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace http_test {

class RawServer;

/// One accepted connection, handed to the server's script on a thread of its own.
class Connection {
 public:
  Connection(RawServer& server, asio::ip::tcp::socket socket);

  /// Reads one request (head up to the empty line, then its body by content-length or chunked)
  /// and records it; nothing when the peer closed, the server stops first or the bytes are not
  /// an HTTP/1.1 request.
  std::optional<std::string> read_request();
  /// Reads whatever arrives until the peer closes or the server stops.
  std::string read_rest();
  /// Writes all of `bytes`; a failure (peer gone) is ignored.
  void write(std::string_view bytes);
  /// Blocks until the server stops.
  void stall();
  /// Closes the connection with a TCP reset.
  void reset();

  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  // Appends what arrives next to `buffered_`; false when the peer closed or the server stops.
  bool read_more();

  RawServer& server_;
  asio::ip::tcp::socket socket_;
  std::string buffered_;
};

/// Accepts connections on 127.0.0.1 (a free port) and runs `script` for each; records every
/// request that a script reads. Stopping (the destructor) wakes stalled and reading scripts.
class RawServer {
 public:
  using Script = std::function<void(Connection&)>;
  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path) const;
  /// "127.0.0.1:<port>".
  [[nodiscard]] std::string authority() const;
  /// The requests read so far, each head and body exactly as received.
  [[nodiscard]] std::vector<std::string> requests() const;
  /// The number of connections accepted so far.
  [[nodiscard]] int connections() const;

  /// A script answering every request of a connection with `response` until the peer closes.
  static Script answer_all(std::string response);
  /// A script answering every request of a connection with `answer(request target)`.
  static Script answer_by_target(std::function<std::string(const std::string& target)> answer);

 private:
  friend class Connection;
  void accept_loop();
  void record(std::string request);
  bool stopping() const;

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  Script script_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::vector<Connection*> open_;
  int connections_ = 0;
  std::vector<std::thread> threads_;
  std::thread acceptor_thread_;
};

/// "HTTP/1.1 <status> <reason>\r\ncontent-length: <n>\r\n\r\n<body>" with any extra header lines
/// (each ending in "\r\n") before the length.
/// The request target of a recorded request ("/a?b" of "GET /a?b HTTP/1.1...").
std::string target_of(std::string_view request);

std::string response(int status, std::string_view body, std::string_view extra_headers = "");

}  // namespace http_test

// bench/e2e/floor.cpp - the floor: the tracker requests of each call, transport only.
//
// Usage: e2e_floor <port>. Reads one call a line from standard input ("<id> get_issue <issue id>"
// or "<id> search_issues"), makes the very requests the program makes for that call, one after
// another on a kept-alive connection of its own, reads every body whole, and writes "<id>" on a
// line when the call is done ("<id> failed" when a request did not get 200). Calls overlap: each
// call in flight has its own thread and connection, made when no idle one is left. Nothing is
// decoded: ids of the issues found are picked from the search answer by a plain byte search.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/e2e/workload.hpp"

namespace {

using bench_e2e::detail_targets;
using bench_e2e::search_sprints_target;
using bench_e2e::search_target;

[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "e2e_floor: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(2);
}

// A kept-alive HTTP/1.1 connection to 127.0.0.1; reconnects once when the server has closed it.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : port_(port) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // GETs `target`; true for a 200 whose body is then in body(). The body is read whole by its
  // content-length.
  bool get(std::string_view target) {
    request_.assign("GET ");
    request_ += target;
    request_ += " HTTP/1.1\r\nhost: 127.0.0.1:";
    request_ += std::to_string(port_);
    request_ += "\r\nauthorization: Bearer ";
    request_ += bench_e2e::token;
    request_ += "\r\naccept: application/json\r\n\r\n";
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0) connect();
      if (send_request() && read_response()) return status_ == 200;
      ::close(fd_);
      fd_ = -1;
    }
    die("request failed twice: " + std::string(target));
  }

  [[nodiscard]] std::string_view body() const {
    return {buffer_.data() + body_begin_, body_length_};
  }

 private:
  void connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) die("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      die("connect failed");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  bool send_request() {
    std::size_t sent = 0;
    while (sent < request_.size()) {
      const ssize_t n = ::send(fd_, request_.data() + sent, request_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads more bytes after the `filled_` ones; false when the peer closed or the read failed.
  bool fill() {
    if (buffer_.size() - filled_ < 65536) buffer_.resize(filled_ + 262144);
    const ssize_t n = ::recv(fd_, buffer_.data() + filled_, buffer_.size() - filled_, 0);
    if (n <= 0) return false;
    filled_ += static_cast<std::size_t>(n);
    return true;
  }

  bool read_response() {
    filled_ = 0;
    std::size_t head_end = std::string_view::npos;
    while (head_end == std::string_view::npos) {
      if (!fill()) return false;
      head_end = std::string_view(buffer_.data(), filled_).find("\r\n\r\n");
    }
    const std::string_view head(buffer_.data(), head_end);
    // "HTTP/1.1 200 OK"
    status_ = 0;
    if (head.size() > 12) std::from_chars(head.data() + 9, head.data() + 12, status_);
    body_length_ = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string_view line = head.substr(at + 2, next - at - 2);
      if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
        std::size_t from = 15;
        while (from < line.size() && line[from] == ' ')
          ++from;
        std::from_chars(line.data() + from, line.data() + line.size(), body_length_);
      }
      at = next;
    }
    body_begin_ = head_end + 4;
    while (filled_ < body_begin_ + body_length_) {
      if (!fill()) return false;
    }
    return true;
  }

  std::uint16_t port_;
  int fd_ = -1;
  std::string request_;
  std::vector<char> buffer_ = std::vector<char>(262144);
  std::size_t filled_ = 0;
  std::size_t body_begin_ = 0;
  std::size_t body_length_ = 0;
  int status_ = 0;
};

struct Call {
  std::string id;
  std::string tool;
  std::string argument;
};

// The ids of the issues in a search answer, in order: each "idReadable" member's text.
std::vector<std::string> found_ids(std::string_view body) {
  constexpr std::string_view key = "\"idReadable\":\"";
  std::vector<std::string> ids;
  for (std::size_t at = body.find(key); at != std::string_view::npos; at = body.find(key, at)) {
    at += key.size();
    const std::size_t end = body.find('"', at);
    ids.emplace_back(body.substr(at, end - at));
    at = end;
  }
  return ids;
}

bool run(Connection& connection, const Call& call) {
  bool ok = true;
  if (call.tool == "get_issue") {
    const std::vector<std::string> targets = detail_targets(call.argument);
    for (const std::string& target : targets)
      ok = connection.get(target) && ok;
    return ok;
  }
  if (call.tool == "search_issues") {
    if (!connection.get(search_target())) return false;
    for (const std::string& id : found_ids(connection.body())) {
      ok = connection.get(search_sprints_target(id)) && ok;
    }
    return ok;
  }
  return false;
}

class Floor {
 public:
  explicit Floor(std::uint16_t port) : port_(port) {}

  void submit(Call call) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(call));
    if (idle_ == 0) {
      workers_.emplace_back([this] { work(); });
    } else {
      ready_.notify_one();
    }
  }

  void finish() {
    {
      std::unique_lock lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
  }

 private:
  void work() {
    Connection connection(port_);
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !queue_.empty() || closing_; });
      --idle_;
      if (queue_.empty()) return;
      Call call = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::string reply = call.id;
      if (!run(connection, call)) reply += " failed";
      reply += '\n';
      write_out(reply);
      lock.lock();
    }
  }

  void write_out(std::string_view text) {
    std::lock_guard lock(out_mutex_);
    while (!text.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
      if (n <= 0) die("standard output closed");
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::uint16_t port_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Call> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool closing_ = false;
  std::mutex out_mutex_;
};

Call parse_call(std::string_view line) {
  Call call;
  std::size_t space = line.find(' ');
  call.id = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  space = line.find(' ');
  call.tool = line.substr(0, space);
  if (space != std::string_view::npos) call.argument = line.substr(space + 1);
  return call;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: e2e_floor <port>");
  std::uint16_t port = 0;
  const std::string_view arg = argv[1];
  if (std::from_chars(arg.data(), arg.data() + arg.size(), port).ec != std::errc{} || port == 0) {
    die("bad port");
  }
  Floor floor(port);
  std::string pending;
  std::vector<char> chunk(65536);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n <= 0) break;
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', begin)) {
      floor.submit(parse_call(std::string_view(pending).substr(begin, end - begin)));
      begin = end + 1;
    }
    pending.erase(0, begin);
  }
  floor.finish();
  return 0;
}

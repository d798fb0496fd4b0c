// tests/support/fake_tracker.cpp - the scripted tracker: a small HTTP/1.1 server on Asio.
#include "tests/support/fake_tracker.hpp"

#include <openssl/ssl.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <charconv>
#include <exception>
#include <thread>
#include <type_traits>

namespace test_support {
namespace {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
// This completion token makes each awaited operation return (error_code, results...) as a tuple
// instead of throwing. Every I/O failure therefore reaches the coroutine as a value it can test.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Returns true only when async_write finished without an error, that is, when every byte of
// `bytes` went out.
template <class Stream>
asio::awaitable<bool> write_all(Stream& stream, std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), use_tuple);
  co_return !ec;
}

// Appends what arrives next to `buffer`; false at the end of the connection.
template <class Stream>
asio::awaitable<bool> read_more(Stream& stream, std::string& buffer) {
  // Reads at most 4096 bytes at a time; a larger request simply takes more passes into `buffer`.
  char chunk[4096];
  auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
  if (ec) co_return false;
  buffer.append(chunk, n);
  co_return true;
}

// Reads one whole request (head and body); nullopt at the end of the connection or on bytes
// that are not HTTP/1.1.
template <class Stream>
asio::awaitable<std::optional<RecordedRequest>> read_request(Stream& stream, std::string& buffer) {
  std::optional<std::size_t> head;
  // The loop reads until head_size finds the end of the head in everything gathered so far. Bytes
  // past the head stay in `buffer` for the body, or for a request pipelined behind this one.
  while (!(head = head_size(buffer))) {
    const bool more = co_await read_more(stream, buffer);
    if (!more) co_return std::nullopt;
  }
  auto request = parse_head(std::string_view(buffer).substr(0, *head));
  // The head is erased before the parse result is checked, so `buffer` starts at the body either
  // way.
  buffer.erase(0, *head);
  if (!request) co_return std::nullopt;
  // A client that sends "Expect: 100-continue" waits for this interim answer before sending its
  // body. Without it, the body read below could wait forever.
  if (auto expect = request->header("Expect");
      expect && iequals(trim_ows(*expect), "100-continue")) {
    const bool sent = co_await write_all(stream, "HTTP/1.1 100 Continue\r\n\r\n");
    if (!sent) co_return std::nullopt;
  }
  // read_body reports malformed, or whole together with the body and the number of `buffer` bytes
  // it used. Any other state means more bytes are needed. Only the bytes used are erased, so a
  // pipelined next request is kept.
  for (;;) {
    BodyRead body = read_body(*request, buffer);
    if (body.state == BodyRead::State::malformed) co_return std::nullopt;
    if (body.state == BodyRead::State::whole) {
      request->body = std::move(body.body);
      buffer.erase(0, body.size);
      break;
    }
    const bool more = co_await read_more(stream, buffer);
    if (!more) co_return std::nullopt;
  }
  // The time is stamped only once the whole body has arrived.
  request->received = std::chrono::steady_clock::now();
  co_return request;
}

// The connection closes when the Connection header lists "close". An HTTP/1.0 request also closes
// unless it lists "keep-alive", so a bare "GET /3 HTTP/1.0" gives true.
bool wants_close(const RecordedRequest& request) {
  const auto connection = request.header("Connection");
  if (connection && lists_token(*connection, "close")) return true;
  return request.version == "HTTP/1.0" && !(connection && lists_token(*connection, "keep-alive"));
}

// Content-Length always comes right after the status line, before any scripted header. A redirect
// with an empty body therefore still says "Content-Length: 0", and "Connection: close" comes last.
std::string response_head(const Answer& answer, bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  head += reason_phrase(answer.status);
  head += "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
  for (const auto& header : answer.headers)
    head += header.name + ": " + header.value + "\r\n";
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// This is co_spawn's completion handler; a null exception_ptr means the coroutine ended normally.
void rethrow_escaped(std::exception_ptr error) {
  // Connection coroutines take every I/O failure as a value; anything escaping is a bug in this
  // file and must stop the test run loudly.
  if (error) std::rethrow_exception(error);
}

}  // namespace

Answer redirect(std::uint16_t status, std::string location) {
  // The body is empty, so the head says "Content-Length: 0" before "Location".
  return Answer{.status = status, .body = {}, .headers = {{"Location", std::move(location)}}};
}

// Everything here except the mutex-guarded state of FakeTracker is touched only by the server
// thread that runs `io`.
struct FakeTracker::Server {
  // The TLS context is set up and the port bound before the thread starts. That way port_ and
  // ca_pem_ are already set when the FakeTracker constructor returns. TLS below 1.2 is refused.
  Server(FakeTracker& owner, Scheme scheme) : owner(owner) {
    if (scheme == Scheme::https) {
      const TestPki pki = make_test_pki();
      owner.ca_pem_ = pki.ca_pem;
      tls.emplace(asio::ssl::context::tls_server);
      SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
      tls->use_certificate_chain(asio::buffer(pki.server_cert_pem));
      tls->use_private_key(asio::buffer(pki.server_key_pem), asio::ssl::context::pem);
    }
    // Port 0 lets the OS pick a free port, and local_endpoint() reads back which one it chose.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    owner.port_ = acceptor.local_endpoint().port();
    // The accept loop is queued before run() starts, so run() has work from the start and does not
    // return at once.
    asio::co_spawn(io, accept_loop(), rethrow_escaped);
    thread = std::thread([this] { io.run(); });
  }

  // stop() makes run() return and abandons any suspended connection coroutines. join() waits for
  // the thread before the members it uses are destroyed.
  ~Server() {
    io.stop();
    thread.join();
  }

  // operation_aborted ends the loop. Any other accept error drops that connection attempt and
  // keeps accepting. Connection ids count from 1 in accept order and tag every request read on
  // that connection.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      // Nagle's delay is turned off so that a head and its body, written separately, reach the
      // client without waiting.
      socket.set_option(tcp::no_delay(true));
      const std::uint64_t id = ++connections;
      if (tls) {
        asio::co_spawn(io, serve(TlsStream(std::move(socket), *tls), id), rethrow_escaped);
      } else {
        asio::co_spawn(io, serve(std::move(socket), id), rethrow_escaped);
      }
    }
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream stream, std::uint64_t id) {
    // Only a TLS stream does the handshake, chosen at compile time; a failed handshake drops the
    // connection without recording anything.
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
      if (ec) co_return;
    }
    // The buffer lives per connection, so bytes read past one request carry over to the next.
    std::string buffer;
    for (;;) {
      auto request = co_await read_request(stream, buffer);
      if (!request) co_return;
      request->connection = id;
      const bool close = wants_close(*request);
      // take_answer records the request first, so released() already counts it. release_held() can
      // then wake every parked answer, and this coroutine checks the count itself in
      // wait_until_released.
      const Answer answer = owner.take_answer(*request);
      release_held();
      co_await wait_until_released();
      // Any delay is waited only after the hold is released, so a held answer is not sent before
      // its delay runs out.
      if (answer.delay.count() > 0) {
        asio::steady_timer timer(io, answer.delay);
        co_await timer.async_wait(use_tuple);
      }
      // Returning destroys the stream, which closes the connection without a byte written.
      if (answer.cut == Cut::before_answer) co_return;
      const std::string head = response_head(answer, close);
      const bool head_sent = co_await write_all(stream, head);
      if (!head_sent) co_return;
      if (answer.cut == Cut::mid_body) {
        // Half of the body, rounded down: "0123456789" sends "01234".
        co_await write_all(stream, std::string_view(answer.body).substr(0, answer.body.size() / 2));
        co_return;  // the stream closes as the frame ends, before the rest of the body
      }
      const bool body_sent = co_await write_all(stream, answer.body);
      // After a whole answer, the loop serves the next request on the same connection unless the
      // client asked to close.
      if (!body_sent || close) co_return;
    }
  }

  // Released once the requests recorded so far reach hold_until_; a hold_until_ of 0 is always
  // released.
  [[nodiscard]] bool released() const {
    const std::lock_guard lock(owner.mutex_);
    return owner.requests_.size() >= owner.hold_until_;
  }

  // Each pass parks on a timer that never fires by itself, so only cancel() in release_held wakes
  // it. released() is then checked again, and a wake that comes too early parks again. The timer
  // lives in this coroutine frame, and its address leaves `held` once it wakes.
  asio::awaitable<void> wait_until_released() {
    while (!released()) {
      asio::steady_timer gate(io, asio::steady_timer::time_point::max());
      held.push_back(&gate);
      co_await gate.async_wait(use_tuple);
      std::erase(held, &gate);
    }
  }

  // This runs only on the server thread, from serve or posted by hold_answers_until, so `held`
  // needs no lock.
  void release_held() {
    if (!released()) return;
    for (auto* gate : held)
      gate->cancel();
  }

  FakeTracker& owner;
  // A concurrency hint of 1 matches the single thread that runs this context.
  asio::io_context io{1};
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{io};
  std::vector<asio::steady_timer*> held;  // answers waiting for `hold_until_`
  std::uint64_t connections = 0;
  std::thread thread;
};

namespace {

// Calls `each(parameter, name)` for every parameter ("name=value" or "name") of the target's
// query, in order.
template <class Each>
void for_each_parameter(std::string_view target, Each each) {
  // Parameters are split on "&" and never decoded. For "?a=1&$top" the calls are ("a=1", "a") and
  // then ("$top", "$top"), and a target without "?" gives no calls.
  const std::size_t query = target.find('?');
  std::string_view rest = query == std::string_view::npos ? "" : target.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view parameter = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
    each(parameter, parameter.substr(0, parameter.find('=')));
  }
}

// The target with its "$top" and "$skip" parameters taken out, the others kept in order.
std::string without_paging(std::string_view target) {
  // For example "/api/c?$skip=47&fields=id&$top=100" gives "/api/c?fields=id". When no parameter
  // is left, no "?" is added, so "/api/x?" gives "/api/x".
  std::string out(target.substr(0, target.find('?')));
  char separator = '?';
  for_each_parameter(target, [&](std::string_view parameter, std::string_view name) {
    if (name == "$top" || name == "$skip") return;
    out += separator;
    out += parameter;
    separator = '&';
  });
  return out;
}

}  // namespace

// A route target with "?" is compared with the whole target, otherwise only with the part before
// "?". For collections the paging parameters are taken out first. So "/api/x" matches "GET
// /api/x?fields=id,name", while "/api/x?fields=id" does not.
bool FakeTracker::Route::matches(std::string_view method, std::string_view target) const {
  if (any_) return true;
  if (method != method_) return false;
  const std::string unpaged = collection_ ? without_paging(target) : std::string(target);
  if (target_.find('?') != std::string::npos) return unpaged == target_;
  return std::string_view(unpaged).substr(0, unpaged.find('?')) == target_;
}

Answer FakeTracker::Route::collection_page(std::string_view target) {
  const bool ignores_skip = paging_ == Paging::ignores_skip || paging_ == Paging::ignores_both;
  const bool ignores_top = paging_ == Paging::ignores_top || paging_ == Paging::ignores_both;
  // The page is counted before the limit check, so the eleventh page asked of a collection
  // ignoring "$skip" gets "paged 11 times".
  ++pages_served_;
  // Such a collection never ends its paging on its own: this bound keeps a client that does not
  // see it from asking forever.
  if (ignores_skip && pages_served_ > hostile_page_limit) {
    return Answer{.status = 400, .body = "paged " + std::to_string(pages_served_) + " times"};
  }
  const std::vector<std::string>& elements = *collection_;
  // The tracker's page size when the request names none.
  std::size_t top = ignores_top ? elements.size() : 42;
  std::size_t skip = 0;
  for_each_parameter(target, [&](std::string_view parameter, std::string_view name) {
    std::size_t* into = nullptr;
    if (name == "$top" && !ignores_top) into = &top;
    if (name == "$skip" && !ignores_skip) into = &skip;
    // A parameter without "=" keeps the default. A value from_chars cannot parse also leaves it
    // unchanged, since from_chars writes nothing on failure.
    if (into == nullptr || parameter.size() == name.size()) return;
    const std::string_view value = parameter.substr(name.size() + 1);
    std::from_chars(value.data(), value.data() + value.size(), *into);
  });
  std::string body = "[";
  // The loop stops at the end or after `top` elements. With 50 elements, skip 47 and top 100 it
  // gives [47,48,49], and a skip of 50 or more gives "[]".
  for (std::size_t i = skip; i < elements.size() && i - skip < top; ++i) {
    if (i > skip) body += ',';
    body += elements[i];
  }
  body += ']';
  return Answer{.status = 200, .body = std::move(body)};
}

FakeTracker::Route& FakeTracker::Route::reply(std::uint16_t status, std::string body) {
  return reply(Answer{.status = status, .body = std::move(body)});
}

// The lock is needed because the server thread reads answers_ in take_answer while tests may still
// be adding answers.
FakeTracker::Route& FakeTracker::Route::reply(Answer answer) {
  const std::lock_guard lock(owner_->mutex_);
  answers_.push_back(std::move(answer));
  return *this;
}

FakeTracker::FakeTracker(Scheme scheme)
    : scheme_(scheme), server_(std::make_unique<Server>(*this, scheme)) {}

FakeTracker::~FakeTracker() = default;

// routes_ is a deque, so push_back leaves references to earlier routes valid. Returned routes can
// keep being chained with reply() after more routes are added.
FakeTracker::Route& FakeTracker::on(std::string method, std::string target) {
  const std::lock_guard lock(mutex_);
  routes_.push_back(Route(this, std::move(method), std::move(target), false));
  return routes_.back();
}

FakeTracker::Route& FakeTracker::on_any() {
  const std::lock_guard lock(mutex_);
  routes_.push_back(Route(this, {}, {}, true));
  return routes_.back();
}

// A collection route has no scripted answers; answers() is true for it through collection_ alone.
void FakeTracker::serve_collection(std::string target, std::vector<std::string> elements,
                                   Paging paging) {
  const std::lock_guard lock(mutex_);
  routes_.push_back(Route(this, "GET", std::move(target), false));
  routes_.back().collection_ = std::move(elements);
  routes_.back().paging_ = paging;
}

std::string FakeTracker::base_url() const {
  return (scheme_ == Scheme::https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_);
}

std::vector<RecordedRequest> FakeTracker::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FakeTracker::hold_answers_until(std::size_t count) {
  {
    const std::lock_guard lock(mutex_);
    hold_until_ = count;
  }
  // Posted to the server thread so that `held` is touched only there. Lowering the count this way
  // wakes answers already parked.
  asio::post(server_->io, [server = server_.get()] { server->release_held(); });
}

// The first route that matches and can answer wins, and routes with no answers left are skipped. A
// route's last answer is never popped, so it repeats for every later match.
Answer FakeTracker::take_answer(const RecordedRequest& request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(request);
  for (auto& route : routes_) {
    if (!route.matches(request.method, request.target) || !route.answers()) continue;
    if (route.collection_) return route.collection_page(request.target);
    Answer answer = route.answers_.front();
    if (route.answers_.size() > 1) route.answers_.pop_front();
    return answer;
  }
  // A request no route answers is still recorded, and its body echoes the method and the raw
  // target.
  return Answer{.status = 404, .body = "no answer for " + request.method + " " + request.target};
}

}  // namespace test_support

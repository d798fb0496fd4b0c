/*
 * Drives FakeTracker over real loopback sockets with blocking Asio clients on the test thread,
 * while the tracker's own thread serves them. The helpers connect to the tracker's port, write raw
 * HTTP bytes, and read back either one response framed by Content-Length or everything up to the
 * close. The tests cover recorded requests, route order and answer repetition, collection paging
 * and its page limit, keep-alive and close, cuts, delays, held answers and HTTPS trust. Each
 * exchange opens a fresh connection, while a route's answer sequence carries on across
 * connections.
 */
#include "tests/support/fake_tracker.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <string>
#include <thread>

namespace test_support {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

tcp::socket connect_to(asio::io_context& io, const FakeTracker& tracker) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), tracker.port()));
  return socket;
}

// Reads one whole response (head and Content-Length body) from a blocking stream.
template <class Stream>
std::string read_response(Stream& stream, std::string& buffer) {
  // read_until may read past the head, and the extra bytes stay in `buffer`. Content-Length is
  // found by its literal text, whose 16 characters are skipped, and counts as 0 when absent. Only
  // the bytes still missing are read.
  const std::size_t head_size = asio::read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n");
  const std::string head = buffer.substr(0, head_size);
  const auto at = head.find("Content-Length: ");
  const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
  if (buffer.size() < head_size + length) {
    asio::read(stream, asio::dynamic_buffer(buffer),
               asio::transfer_exactly(head_size + length - buffer.size()));
  }
  std::string response = buffer.substr(0, head_size + length);
  buffer.erase(0, head_size + length);
  return response;
}

// Everything the server sends until it closes the connection.
std::string read_to_end(tcp::socket& socket) {
  std::string bytes;
  asio::error_code ec;
  // With no completion condition, read() goes on until an error; eof shows the server closed the
  // connection.
  asio::read(socket, asio::dynamic_buffer(bytes), ec);
  EXPECT_EQ(ec, asio::error::eof);
  return bytes;
}

// Sends one request on a new connection and reads one response; the socket closes when it goes out
// of scope.
std::string exchange(asio::io_context& io, const FakeTracker& tracker, std::string_view request) {
  tcp::socket socket = connect_to(io, tracker);
  asio::write(socket, asio::buffer(request));
  std::string buffer;
  return read_response(socket, buffer);
}

TEST(FakeTracker, RecordsRequestsAsTheyCameOverTheWire) {
  FakeTracker tracker;
  tracker.on("POST", "/api/issues").reply(200, "{}");
  asio::io_context io;
  tcp::socket socket = connect_to(io, tracker);
  // Three requests are pipelined in one write: a GET with no route, a POST with Content-Length 7,
  // and a chunked POST with a chunk extension and a trailer.
  asio::write(socket, asio::buffer(std::string_view(
                          "GET /api/issues/A%2D1?fields=id,summary&query=a+b HTTP/1.1\r\n"
                          "Host: 127.0.0.1\r\n"
                          "authorization: Bearer t\r\n"
                          "X-Mixed-Case:  two  spaces \t\r\n"
                          "accept: application/json\r\n\r\n"
                          "POST /api/issues HTTP/1.1\r\n"
                          "Content-Length: 7\r\n\r\n"
                          "{\"a\":1}"
                          "POST /api/issues HTTP/1.1\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"
                          "3\r\n{\"b\r\n4;ext=1\r\n\":2}\r\n0\r\nTrailer: x\r\n\r\n")));
  std::string buffer;
  // The body length of 63 is the 14 characters of "no answer for " plus the 3 of "GET", a space
  // and the 45-character target.
  EXPECT_EQ(read_response(socket, buffer),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 63\r\n\r\n"
            "no answer for GET /api/issues/A%2D1?fields=id,summary&query=a+b");
  EXPECT_EQ(read_response(socket, buffer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(read_response(socket, buffer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");

  const auto requests = tracker.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/issues/A%2D1?fields=id,summary&query=a+b");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  // Header names keep their case. Values lose the whitespace after the colon but keep their
  // trailing whitespace, as this expectation shows.
  EXPECT_EQ(requests[0].headers, (std::vector<HeaderLine>{{"Host", "127.0.0.1"},
                                                          {"authorization", "Bearer t"},
                                                          {"X-Mixed-Case", "two  spaces \t"},
                                                          {"accept", "application/json"}}));
  EXPECT_EQ(requests[0].body, "");
  // Header lookup ignores case, and a missing header gives nullopt.
  EXPECT_EQ(requests[0].header("AUTHORIZATION"), "Bearer t");
  EXPECT_EQ(requests[0].header("user-agent"), std::nullopt);
  EXPECT_EQ(requests[1].body, "{\"a\":1}");
  // Chunks of 3 and 4 bytes join into "{\"b" and "\":2}". Neither the ";ext=1" extension nor the
  // trailer enters the body or the headers.
  EXPECT_EQ(requests[2].body, "{\"b\":2}");
  EXPECT_EQ(requests[2].headers, (std::vector<HeaderLine>{{"Transfer-Encoding", "chunked"}}));
  for (const auto& request : requests)
    EXPECT_EQ(request.connection, 1u);
}

TEST(FakeTracker, RoutesByMethodAndTargetInOrderAndRepeatsTheLastAnswer) {
  FakeTracker tracker;
  tracker.on("GET", "/api/x?fields=id").reply(200, "exact");
  tracker.on("GET", "/api/x").reply(503, "first").reply(200, "then");
  tracker.on("DELETE", "/api/x").reply(204, "");
  // "fields=id,name" is not the exact target, so it falls through to the path-only route, which
  // answers "first" and then repeats "then". "GET /api/x?" matches by path as well. A DELETE with
  // a query matches its path-only route, while "/api/x/y" and POST get 404.
  struct {
    std::string_view request_line;
    std::string_view response;
  } cases[] = {
      {"GET /api/x?fields=id", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nexact"},
      {"GET /api/x?fields=id,name",
       "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\n\r\nfirst"},
      {"GET /api/x", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nthen"},
      {"GET /api/x?", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nthen"},
      {"DELETE /api/x?fields=id", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"},
      {"GET /api/x/y",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 26\r\n\r\nno answer for GET /api/x/y"},
      {"POST /api/x",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 25\r\n\r\nno answer for POST /api/x"},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_line);
    EXPECT_EQ(exchange(io, tracker, std::string(c.request_line) + " HTTP/1.1\r\n\r\n"), c.response);
  }
}

TEST(FakeTracker, ServesACollectionInPagesLikeTheTracker) {
  FakeTracker tracker;
  tracker.on("GET", "/api/c?fields=id&$top=2&$skip=0").reply(500, "scripted first");
  std::vector<std::string> elements;
  for (int i = 0; i < 50; ++i)
    elements.push_back(std::to_string(i));
  // The scripted route is added first, so it takes its exact paging target. Since it repeats its
  // last answer, it keeps shadowing the collection for that target.
  tracker.serve_collection("/api/c", elements);
  // This target contains "?", so a request must equal it once "$top" and "$skip" are removed.
  // Other parameters must keep their order, which is why "fields=name&x" and a request without "x"
  // get 404.
  tracker.serve_collection("/api/d?fields=id&x", {"1", "2", "3"});
  // The expected body for a request without "$top" holds the tracker's default page of 42
  // elements, 0 to 41.
  std::string first_42 = "[0";
  for (int i = 1; i < 42; ++i)
    first_42 += "," + std::to_string(i);
  first_42 += "]";
  struct {
    std::string_view request_line;
    std::string body;
  } cases[] = {
      {"GET /api/c?fields=id&$top=2&$skip=0", "scripted first"},
      {"GET /api/c?fields=id&$top=2&$skip=1", "[1,2]"},
      {"GET /api/c?$skip=47&fields=id&$top=100", "[47,48,49]"},
      {"GET /api/c?fields=id&$top=100&$skip=50", "[]"},
      {"GET /api/c?fields=id&$top=0", "[]"},
      {"GET /api/c?fields=id", first_42},
      {"GET /api/c", first_42},
      {"GET /api/c?fields=id&$skip=45", "[45,46,47,48,49]"},
      {"GET /api/d?$top=1&fields=id&$skip=1&x", "[2]"},
      {"GET /api/d?fields=id&x", "[1,2,3]"},
      {"GET /api/d?fields=name&x&$top=1", "no answer for GET /api/d?fields=name&x&$top=1"},
      {"GET /api/d?fields=id&$top=1", "no answer for GET /api/d?fields=id&$top=1"},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_line);
    const std::string response =
        exchange(io, tracker, std::string(c.request_line) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.substr(response.find("\r\n\r\n") + 4), c.body);
  }
  // Collection routes answer only GET, so a POST to the same target falls through to 404.
  EXPECT_EQ(exchange(io, tracker, "POST /api/c HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 25\r\n\r\nno answer for POST /api/c");
}

TEST(FakeTracker, ServesACollectionThatIgnoresItsPaging) {
  FakeTracker tracker;
  tracker.serve_collection("/api/s", {"0", "1", "2", "3"}, Paging::ignores_skip);
  tracker.serve_collection("/api/t", {"0", "1", "2", "3"}, Paging::ignores_top);
  tracker.serve_collection("/api/b", {"0", "1", "2", "3"}, Paging::ignores_both);
  struct {
    std::string_view request_line;
    std::string response;
  } cases[] = {
      {"GET /api/s?$top=2&$skip=2", "200 OK [0,1]"},
      {"GET /api/s?$skip=3", "200 OK [0,1,2,3]"},
      {"GET /api/t?$top=2&$skip=1", "200 OK [1,2,3]"},
      {"GET /api/t?$top=2&$skip=9", "200 OK []"},
      {"GET /api/t", "200 OK [0,1,2,3]"},
      {"GET /api/b?$top=1&$skip=2", "200 OK [0,1,2,3]"},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_line);
    const std::string response =
        exchange(io, tracker, std::string(c.request_line) + " HTTP/1.1\r\n\r\n");
    const std::size_t body_at = response.find("\r\n\r\n") + 4;
    EXPECT_EQ(response.substr(9, response.find("\r\n") - 9) + " " + response.substr(body_at),
              c.response);
  }
  // A collection that ignores "$skip" never ends its paging, so it answers only so many pages:
  // "/api/s" has served two and "/api/b" one.
  for (std::size_t page = 3; page <= hostile_page_limit; ++page)
    exchange(io, tracker, "GET /api/s?$top=2&$skip=0 HTTP/1.1\r\n\r\n");
  // "/api/s" served pages 1 and 2 in the cases above, and the loop brings it to 10. The eleventh
  // page gets 400 with a 14-byte body. "/api/b" also ignores "$skip" but has served only its
  // second page here, so it still answers 200.
  EXPECT_EQ(exchange(io, tracker, "GET /api/s?$top=2&$skip=0 HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 14\r\n\r\npaged 11 times");
  EXPECT_EQ(exchange(io, tracker, "GET /api/b?$top=2&$skip=0 HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n[0,1,2,3]");
}

// The any-route is added first, so it shadows every later route. After "a" it repeats its 302,
// even once another any-route is added. A separate tracker shows what redirect() alone sends.
TEST(FakeTracker, AnyRouteAnswersInSequence) {
  FakeTracker tracker;
  tracker.on_any().reply(201, "a").reply(
      Answer{.status = 302, .body = "b", .headers = {{"Location", "/next"}, {"X-Two", "2"}}});
  tracker.on("GET", "/never").reply(200, "shadowed");
  asio::io_context io;
  EXPECT_EQ(exchange(io, tracker, "PUT /a HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\na");
  EXPECT_EQ(exchange(io, tracker, "GET /never HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 302 Found\r\nContent-Length: 1\r\nLocation: /next\r\nX-Two: 2\r\n\r\nb");
  tracker.on_any().reply(redirect(308, "http://elsewhere/x"));
  EXPECT_EQ(exchange(io, tracker, "GET /b HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 302 Found\r\nContent-Length: 1\r\nLocation: /next\r\nX-Two: 2\r\n\r\nb");
  FakeTracker other;
  other.on_any().reply(redirect(308, "http://elsewhere/x"));
  EXPECT_EQ(exchange(io, other, "GET /b HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 308 Permanent Redirect\r\nContent-Length: 0\r\n"
            "Location: http://elsewhere/x\r\n\r\n");
}

// One connection serves two requests until the second asks to close. An HTTP/1.0 request without
// keep-alive closes too, though the answer still says HTTP/1.1.
TEST(FakeTracker, KeepsConnectionsAliveUnlessAskedToClose) {
  FakeTracker tracker;
  tracker.on_any().reply(200, "ok");
  asio::io_context io;
  tcp::socket first = connect_to(io, tracker);
  std::string buffer;
  asio::write(first, asio::buffer(std::string_view("GET /1 HTTP/1.1\r\n\r\n")));
  EXPECT_EQ(read_response(first, buffer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  asio::write(first,
              asio::buffer(std::string_view("GET /2 HTTP/1.1\r\nConnection: close\r\n\r\n")));
  EXPECT_EQ(read_to_end(first),
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  tcp::socket second = connect_to(io, tracker);
  asio::write(second, asio::buffer(std::string_view("GET /3 HTTP/1.0\r\n\r\n")));
  EXPECT_EQ(read_to_end(second),
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");

  const auto requests = tracker.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].connection, 1u);
  EXPECT_EQ(requests[1].connection, 1u);
  EXPECT_EQ(requests[2].connection, 2u);
}

// before_answer yields no bytes at all, and mid_body sends 5 of the 10 body bytes. Both requests
// are still recorded.
TEST(FakeTracker, CutsConnectionsBeforeTheAnswerOrMidBody) {
  FakeTracker tracker;
  tracker.on("GET", "/before")
      .reply(Answer{.status = 200, .body = "never", .cut = Cut::before_answer});
  tracker.on("GET", "/mid")
      .reply(Answer{.status = 200, .body = "0123456789", .cut = Cut::mid_body});
  asio::io_context io;
  struct {
    std::string_view target;
    std::string_view bytes;
  } cases[] = {
      {"/before", ""},
      {"/mid", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    tcp::socket socket = connect_to(io, tracker);
    asio::write(socket, asio::buffer("GET " + std::string(c.target) + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(read_to_end(socket), c.bytes);
  }
  EXPECT_EQ(tracker.requests().size(), 2u);
}

// The delay is a lower bound only; the check allows any longer wait.
TEST(FakeTracker, WaitsTheDelayBeforeAnswering) {
  FakeTracker tracker;
  tracker.on_any().reply(Answer{.status = 200, .body = "late", .delay = 150ms});
  asio::io_context io;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(io, tracker, "GET / HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

// The first request is recorded and then given 50ms in which the server could answer too early.
// The second connection brings the count to 2, which releases both. Later, raising the count to 10
// parks the third answer until hold_answers_until(0) releases it.
TEST(FakeTracker, HoldsAnswersUntilEnoughRequestsArrived) {
  FakeTracker tracker;
  tracker.on_any().reply(200, "ok");
  tracker.hold_answers_until(2);
  asio::io_context io;
  tcp::socket first = connect_to(io, tracker);
  asio::write(first, asio::buffer(std::string_view("GET /1 HTTP/1.1\r\n\r\n")));
  while (tracker.requests().empty())
    std::this_thread::yield();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(first.available(), 0u);  // held: nothing may have been answered yet
  tcp::socket second = connect_to(io, tracker);
  asio::write(second, asio::buffer(std::string_view("GET /2 HTTP/1.1\r\n\r\n")));
  std::string buffer;
  EXPECT_EQ(read_response(first, buffer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(read_response(second, buffer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");

  tracker.hold_answers_until(10);
  tcp::socket third = connect_to(io, tracker);
  asio::write(third, asio::buffer(std::string_view("GET /3 HTTP/1.1\r\n\r\n")));
  while (tracker.requests().size() < 3)
    std::this_thread::yield();
  tracker.hold_answers_until(0);
  EXPECT_EQ(read_response(third, buffer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

TEST(FakeTracker, ServesHttpsWithACertificateOfItsTestCa) {
  FakeTracker tracker(FakeTracker::Scheme::https);
  tracker.on("GET", "/api/users/me").reply(200, "{\"login\":\"me\"}");
  EXPECT_EQ(tracker.base_url(), "https://127.0.0.1:" + std::to_string(tracker.port()));
  // 28 characters are the PEM certificate header line including its newline.
  EXPECT_EQ(tracker.ca_pem().substr(0, 28), "-----BEGIN CERTIFICATE-----\n");

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.add_certificate_authority(asio::buffer(tracker.ca_pem()));
  tls.set_verify_mode(asio::ssl::verify_peer);
  asio::ssl::stream<tcp::socket> stream(connect_to(io, tracker), tls);
  stream.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  stream.handshake(asio::ssl::stream_base::client);
  asio::write(stream, asio::buffer(std::string_view("GET /api/users/me HTTP/1.1\r\n\r\n")));
  std::string buffer;
  EXPECT_EQ(read_response(stream, buffer),
            "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n{\"login\":\"me\"}");

  // A client context that does not trust the test CA must fail the handshake when verifying the
  // peer.
  asio::ssl::context untrusting(asio::ssl::context::tls_client);
  untrusting.set_verify_mode(asio::ssl::verify_peer);
  asio::ssl::stream<tcp::socket> refused(connect_to(io, tracker), untrusting);
  asio::error_code ec;
  refused.handshake(asio::ssl::stream_base::client, ec);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace test_support

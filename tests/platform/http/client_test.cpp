// tests/platform/http/client_test.cpp - requests and answers over plain HTTP on 127.0.0.1.
#include "platform/http/client.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness.hpp"
#include "raw_server.hpp"

namespace {

using platform::http::ClientOptions;
using platform::http::Error;
using platform::http::Header;
using platform::http::Request;
using namespace http_test;
using namespace std::chrono_literals;

// to_text writes each kind's fixed phrase. When the error carries a URL, it appends " for url
// (...)" with that URL as given; without a URL, the phrase stands alone.
TEST(HttpErrorText, RendersEachKind) {
  struct {
    Error error;
    std::string text;
  } cases[] = {
      {{Error::Kind::builder, std::nullopt}, "builder error"},
      {{Error::Kind::builder, "ftp://h/x"}, "builder error for url (ftp://h/x)"},
      {{Error::Kind::send, "http://h:8080/api/a?b=c"},
       "error sending request for url (http://h:8080/api/a?b=c)"},
      {{Error::Kind::redirect, "https://h/r"}, "error following redirect for url (https://h/r)"},
      {{Error::Kind::body, std::nullopt}, "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::http::to_text(c.error), c.text);
  }
}

// Each case: what the server writes after reading the request (then it closes the connection),
// and the outcome the client reports.
TEST(HttpClient, ReportsWhatTheServerAnswered) {
  // Any status line is reported as given, including 600 and a 3xx that is not followed. Failures
  // before a usable status line become a send error. A body cut short after the status keeps the
  // status and the bytes received, and adds the body error in brackets.
  struct {
    std::string name;
    std::string answer;
    std::string outcome;
  } cases[] = {
      {"json body", response(200, R"({"a":1})"), R"(200 {"a":1})"},
      {"empty 404", response(404, ""), "404 "},
      {"server error", response(500, "oops"), "500 oops"},
      {"other 3xx", response(300, "choices", "location: /elsewhere\r\n"), "300 choices"},
      {"redirect without location", response(302, "nowhere"), "302 nowhere"},
      {"status above 599", "HTTP/1.1 600 Odd\r\ncontent-length: 3\r\n\r\nodd", "600 odd"},
      {"chunked", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "200 hello"},
      {"interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\ncontent-length: 2\r\n\r\nok",
       "201 ok"},
      {"body until close", "HTTP/1.1 200 OK\r\nconnection: close\r\n\r\nuntil close",
       "200 until close"},
      {"binary body", response(200, std::string("a\0b\xff", 4)), std::string("200 a\0b\xff", 8)},
      {"nothing", "", "failed: error sending request for url (http://127.0.0.1:PORT/x)"},
      {"no status line", "HELLO\r\n\r\n",
       "failed: error sending request for url (http://127.0.0.1:PORT/x)"},
      {"header line of 200 KB",
       "HTTP/1.1 200 OK\r\nx-big: " + std::string(200'000, 'a') + "\r\ncontent-length: 0\r\n\r\n",
       "failed: error sending request for url (http://127.0.0.1:PORT/x)"},
      {"short body", "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\npart",
       "200 part [error decoding response body]"},
      {"bad chunk size",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\nZZ\r\n",
       "200 hello [error decoding response body]"},
      {"chunked body cut", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhel",
       "200 hel [error decoding response body]"},
  };
  // Each case gets a fresh server. Its port is chosen at run time, so replace_all writes the port
  // into the expected outcome.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is written only when a request was read. The connection closes after that, which
    // ends a body that runs until close.
    RawServer server([&](Connection& connection) {
      if (connection.read_request()) connection.write(c.answer);
    });
    Harness harness;
    const std::string expected = replace_all(c.outcome, "PORT", std::to_string(server.port()));
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/x")))), expected);
  }
}

// The recorded bytes show several rules. Host comes first, and caller headers keep their order.
// Content-Length is taken from the body and replaces the caller's (99 becomes 3 for "xyz"). A
// bodyless POST gets Content-Length: 0, while GET and DELETE get none. An empty value is written
// as "x-e:". The URL is normalised.
TEST(HttpClient, WritesRequestsAsGiven) {
  const Header auth{"authorization", "Bearer t0ken", true};
  const Header accept{"accept", "application/json"};
  struct {
    std::string name;
    Request request;
    std::string wire;  // HOST stands for 127.0.0.1:<port>
  } cases[] = {
      {"get",
       {"GET", "/api/users/me?fields=id,login", {auth, accept}, std::nullopt},
       "GET /api/users/me?fields=id,login HTTP/1.1\r\nHost: HOST\r\n"
       "authorization: Bearer t0ken\r\naccept: application/json\r\n\r\n"},
      {"post",
       {"POST", "/api/issues", {auth, accept, {"content-type", "application/json"}}, R"({"a":1})"},
       "POST /api/issues HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t0ken\r\n"
       "accept: application/json\r\ncontent-type: application/json\r\n"
       "Content-Length: 7\r\n\r\n{\"a\":1}"},
      {"post without body",
       {"POST", "/p", {}, std::nullopt},
       "POST /p HTTP/1.1\r\nHost: HOST\r\nContent-Length: 0\r\n\r\n"},
      {"delete",
       {"DELETE", "/api/issues/A-1", {auth, accept}, std::nullopt},
       "DELETE /api/issues/A-1 HTTP/1.1\r\nHost: HOST\r\n"
       "authorization: Bearer t0ken\r\naccept: application/json\r\n\r\n"},
      {"put with body",
       {"PUT", "/p", {{"content-length", "99"}}, "xyz"},
       "PUT /p HTTP/1.1\r\nHost: HOST\r\nContent-Length: 3\r\n\r\nxyz"},
      {"empty token, tab and high bytes",
       {"GET",
        "/h",
        {{"authorization", "Bearer "}, {"x-v", "a\tb \xc3\xa9"}, {"x-e", ""}},
        std::nullopt},
       "GET /h HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer \r\nx-v: a\tb \xc3\xa9\r\n"
       "x-e:\r\n\r\n"},
      {"URL normalised by the WHATWG rules",
       {"GET", "/a/./b/../c d?q=1 2&r=\xc3\xbc#frag", {}, std::nullopt},
       "GET /a/c%20d?q=1%202&r=%C3%BC HTTP/1.1\r\nHost: HOST\r\n\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(RawServer::answer_all(response(200, "done")));
    Harness harness;
    // The relative target in each case becomes a full URL on this server before sending.
    c.request.url = server.url(c.request.url);
    EXPECT_EQ(describe(harness.send(c.request)), "200 done");
    ASSERT_EQ(server.requests().size(), 1u);
    // Exactly one request must arrive, byte for byte as expected, with HOST replaced by this
    // server's address and port.
    EXPECT_EQ(server.requests()[0], replace_all(c.wire, "HOST", server.authority()));
  }
}

// Each case fails before any connection is opened, which the final connections() count of 0 shows.
// A URL appears in the text only when it parsed, and the user part of the mailto URL comes back
// masked.
TEST(HttpClient, RefusesRequestsThatCannotBeBuilt) {
  RawServer server(RawServer::answer_all(response(200, "reached")));
  const std::string url = server.url("/x");
  struct {
    std::string name;
    Request request;
    std::string outcome;
  } cases[] = {
      {"not a URL", {"GET", "youtrack.example.com/api", {}, {}}, "failed: builder error"},
      {"empty host", {"GET", "http://", {}, {}}, "failed: builder error"},
      {"other scheme",
       {"GET", "ftp://127.0.0.1/x", {}, {}},
       "failed: builder error for url (ftp://127.0.0.1/x)"},
      {"no host",
       {"GET", "mailto:someone@example.com", {}, {}},
       "failed: builder error for url (mailto:***@example.com)"},
      {"empty host of file",
       {"GET", "file:///etc/hosts", {}, {}},
       "failed: builder error for url (file:///etc/hosts)"},
      {"token with a line feed",
       {"GET", url, {{"authorization", "Bearer a\r\nx-injected: 1", true}}, {}},
       "failed: builder error"},
      {"token with a NUL",
       {"GET", url, {{"authorization", std::string("a\0b", 3), true}}, {}},
       "failed: builder error"},
      {"value with DEL", {"GET", url, {{"x", "a\x7f"}}, {}}, "failed: builder error"},
      {"value with byte 31", {"GET", url, {{"x", "a\x1f"}}, {}}, "failed: builder error"},
      {"name with a space", {"GET", url, {{"bad name", "v"}}, {}}, "failed: builder error"},
      {"name with a colon", {"GET", url, {{"x:y", "v"}}, {}}, "failed: builder error"},
      {"empty name", {"GET", url, {{"", "v"}}, {}}, "failed: builder error"},
      {"method with a space", {"GE T", url, {}, {}}, "failed: builder error"},
  };
  // One harness sends every case, because none of them should reach the server.
  Harness harness;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(harness.send(c.request)), c.outcome);
  }
  EXPECT_EQ(server.connections(), 0);
}

// The server writes part of an answer, then stalls. The client must give up no sooner than
// total_timeout. Before a complete header that is a send error; after one, the status and partial
// body are kept and the body error is added.
TEST(HttpClient, GivesUpAfterTheTotalTimeout) {
  struct {
    std::string name;
    std::string before_stall;
    std::string outcome;
  } cases[] = {
      {"no answer", "", "failed: error sending request for url (http://127.0.0.1:PORT/slow)"},
      {"half the headers", "HTTP/1.1 200 OK\r\ncontent-",
       "failed: error sending request for url (http://127.0.0.1:PORT/slow)"},
      {"half the body", "HTTP/1.1 200 OK\r\ncontent-length: 8\r\n\r\nhalf",
       "200 half [error decoding response body]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](Connection& connection) {
      if (!connection.read_request()) return;
      connection.write(c.before_stall);
      connection.stall();
    });
    // Wide enough for the part before the stall to arrive on a loaded machine under a sanitizer.
    constexpr auto budget = 3s;
    Harness harness(ClientOptions{.total_timeout = budget, .extra_root_pem = {}});
    const std::string expected = replace_all(c.outcome, "PORT", std::to_string(server.port()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/slow")))), expected);
    // An elapsed time of at least budget shows the outcome came from the total timeout, not from
    // an earlier failure.
    EXPECT_GE(std::chrono::steady_clock::now() - start, budget);
  }
}

TEST(HttpClient, ReportsARefusedConnection) {
  // A port held bound, and so refused, for the whole test: one let go of again could be taken by
  // another test's server meanwhile.
  asio::io_context io;
  // The socket is bound but never listens. Connections to its port are therefore refused, and port
  // 0 lets the system pick a free one.
  asio::ip::tcp::socket bound(io, asio::ip::tcp::v4());
  bound.bind({asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = bound.local_endpoint().port();
  Harness harness;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/x";
  EXPECT_EQ(describe(harness.send(request("GET", url))),
            "failed: error sending request for url (" + url + ")");
}

// A reset before any answer becomes a send error. A reset in the middle of the body keeps the
// status and the bytes already read, then adds the body error.
TEST(HttpClient, ReportsAResetConnection) {
  struct {
    std::string name;
    std::string before_reset;
    std::string outcome;
  } cases[] = {
      {"before the answer", "", "failed: error sending request for url (http://127.0.0.1:PORT/r)"},
      {"in the middle of the body", "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\nsome",
       "200 some [error decoding response body]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](Connection& connection) {
      if (!connection.read_request()) return;
      connection.write(c.before_reset);
      connection.reset();
    });
    Harness harness;
    const std::string expected = replace_all(c.outcome, "PORT", std::to_string(server.port()));
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/r")))), expected);
  }
}

TEST(HttpClient, ReadsA50MegabyteBody) {
  // The body holds 50u << 20 bytes, or 52,428,800. It repeats the letters a to z, so a lost or
  // misplaced piece changes the content, not only the size.
  std::string body(50u << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + i % 26);
  RawServer server(RawServer::answer_all(response(200, body)));
  // The size is what is tested, not the speed: a budget no loaded machine uses up.
  Harness harness(ClientOptions{.total_timeout = 120s, .extra_root_pem = {}});
  const auto outcome = harness.send(request("GET", server.url("/big")));
  ASSERT_TRUE(outcome) << describe(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_FALSE(outcome->body_error);
  EXPECT_EQ(outcome->body.size(), body.size());
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 50 MB strings.
  EXPECT_TRUE(outcome->body == body);
}

// Three requests are sent one after another. The server records three requests but only one
// connection, so the client reused it.
TEST(HttpClient, ReusesAKeptAliveConnection) {
  RawServer server(RawServer::answer_all(response(200, "again")));
  Harness harness;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/k")))), "200 again");
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1);
}

// All three sends are spawned on one io_context that only the test thread drives with run_one. The
// client must finish them without any other thread. The loop stops at three outcomes or when no
// work is left.
TEST(HttpClient, RunsOnAContextWithASingleThread) {
  RawServer server(RawServer::answer_all(response(200, "one thread")));
  asio::io_context io;
  auto client = platform::http::Client::create(io.get_executor(), {});
  std::vector<std::string> outcomes;
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(
        io, client->send(request("GET", server.url("/t"))),
        [&](std::exception_ptr, Outcome outcome) { outcomes.push_back(describe(outcome)); });
  }
  while (outcomes.size() < 3 && io.run_one() > 0) {
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>(3, "200 one thread")));
}

// The first context is destroyed while its kept-alive connection is still watched. A send made
// afterwards on a second context must fail with a send error for /b. client.reset() then releases
// the client once the second context has run out of work.
TEST(HttpClient, LetsGoOfAContextThatIsGoneAndFailsTheRequestsThatWouldRunThere) {
  RawServer server(RawServer::answer_all(response(200, "here")));
  std::shared_ptr<platform::http::Client> client;
  std::vector<std::string> outcomes;
  const auto note = [&](std::exception_ptr, Outcome outcome) {
    outcomes.push_back(describe(outcome));
  };
  {
    // A thread that is no worker of a runtime sends on a strand of the client's context.
    asio::io_context first;
    client = platform::http::Client::create(first.get_executor(), {});
    asio::co_spawn(first, client->send(request("GET", server.url("/a"))), note);
    // The kept-alive connection stays watched: run until the answer is in.
    while (outcomes.empty() && first.run_one() > 0) {
    }
  }
  asio::io_context second;
  asio::co_spawn(second, client->send(request("GET", server.url("/b"))), note);
  // run() returns once the failed send has reported, since nothing else is queued on this context.
  second.run();
  client.reset();
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "200 here",
                          "failed: error sending request for url (" + server.url("/b") + ")",
                      }));
}

TEST(HttpClient, CarriesFiftyRequestsAtOnce) {
  constexpr int kCount = 50;
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  // Every answer waits until all requests have arrived, so they must all be in flight together,
  // each on its own connection. The cap only keeps a broken client from hanging the test.
  RawServer server([&](Connection& connection) {
    while (const auto received = connection.read_request()) {
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      // Each handler waits up to 30 s for all 50 requests to arrive. If they arrived together, the
      // body echoes the request path; otherwise it is "alone", so a client that sends one request
      // at a time fails every check.
      const bool together = all_in.wait_for(lock, 30s, [&] { return arrived >= kCount; });
      lock.unlock();
      const std::string path = target_of(*received);
      connection.write(response(200, together ? path : "alone"));
    }
  });
  Harness harness;
  std::vector<Request> requests;
  for (int i = 0; i < kCount; ++i) {
    requests.push_back(request("GET", server.url("/n/" + std::to_string(i))));
  }
  // Outcome i is checked against path /n/i, so send_all must return outcomes in the order the
  // requests were given.
  const auto outcomes = harness.send_all(std::move(requests));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(describe(outcomes[i]), "200 /n/" + std::to_string(i));
  }
  // Fifty connections, one per request, show that none was shared while the requests were in
  // flight.
  EXPECT_EQ(server.connections(), kCount);
}

}  // namespace

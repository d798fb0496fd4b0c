// tests/platform/http/redirect_test.cpp - redirects followed by the client: methods, locations,
// credentials, the limit, and the answers it does not follow.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "harness.hpp"
#include "platform/http/client.hpp"
#include "raw_server.hpp"

namespace {

using platform::http::ClientOptions;
using platform::http::Header;
using platform::http::Request;
using namespace http_test;
using namespace std::chrono_literals;

// Each case sends a request carrying a bearer token to /from, which redirects to the relative
// location /to. The raw second request shows the rules. A POST after 301 or 302, and every method
// but HEAD after 303, becomes a GET with no body and no content-type. Any other method after 301
// or 302, and any method after 307 or 308, keeps its method, body and headers. The authorization
// header survives in every case because /to is on the same host and port.
TEST(HttpRedirect, ChangesMethodAndBodyByStatus) {
  struct {
    int status;
    std::string method;
    std::optional<std::string> body;
    std::string wire;  // the request that reaches /to; HOST stands for 127.0.0.1:<port>
  } cases[] = {
      {301, "POST", "{}", "GET /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {302, "POST", "{}", "GET /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {303, "POST", "{}", "GET /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {303, "PUT", "{}", "GET /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {303, "DELETE", std::nullopt,
       "GET /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {303, "HEAD", std::nullopt,
       "HEAD /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {301, "PUT", "{}",
       "PUT /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n"
       "content-type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
      {302, "DELETE", std::nullopt,
       "DELETE /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n\r\n"},
      {307, "POST", "{}",
       "POST /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n"
       "content-type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
      {308, "PUT", "{}",
       "PUT /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer t\r\n"
       "content-type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    // /from gives the case's redirect and every other target gives 200; for HEAD the 200 has an
    // empty body, so describe yields "200 " with its trailing space.
    RawServer server(RawServer::answer_by_target([&](const std::string& target) {
      if (target == "/from") return response(c.status, "moved", "location: /to\r\n");
      return response(200, c.method == "HEAD" ? "" : "arrived");
    }));
    Harness harness;
    std::vector<Header> headers{{"authorization", "Bearer t", true}};
    // content-type is sent only with a body, so the cases that turn into GET also show the header
    // being dropped with the body.
    if (c.body) headers.push_back({"content-type", "application/json"});
    const Request sent{c.method, server.url("/from"), headers, c.body};
    EXPECT_EQ(describe(harness.send(sent)), c.method == "HEAD" ? "200 " : "200 arrived");
    const auto requests = server.requests();
    // Exactly two requests reach the server: /from and the single hop to /to.
    ASSERT_EQ(requests.size(), 2u);
    // requests[1] holds the exact bytes of the second request, so header order, header case and
    // the Content-Length the client adds are all checked.
    EXPECT_EQ(requests[1], replace_all(c.wire, "HOST", server.authority()));
  }
}

// Every location is resolved against /dir/from?x=1, and the server echoes the target it receives.
// For example, "to" replaces the last segment to give /dir/to, "../to?q" climbs out of /dir, and
// "?y=2" keeps the path but swaps the query. The scheme is matched without regard to case, dot
// segments are removed, a space and non-ASCII bytes are percent-encoded byte by byte in upper-case
// hex, and the fragment is never sent.
TEST(HttpRedirect, ResolvesTheLocationAgainstTheCurrentUrl) {
  struct {
    std::string location;  // PORT stands for the server's port
    std::string target;
  } cases[] = {
      {"/to", "/to"},
      {"to", "/dir/to"},
      {"../to?q", "/to?q"},
      {"?y=2", "/dir/from?y=2"},
      {"//127.0.0.1:PORT/scheme-relative", "/scheme-relative"},
      {"http://127.0.0.1:PORT/absolute", "/absolute"},
      {"HTTP://127.0.0.1:PORT/a/./b/../c", "/a/c"},
      {"/with space/\xc3\xa9", "/with%20space/%C3%A9"},
      {"/to#fragment", "/to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // The handler captures location by reference and reads it only when a request arrives, so it
    // can be filled in after the server exists and its port is known.
    std::string location;
    RawServer server(RawServer::answer_by_target([&](const std::string& target) {
      if (target == "/dir/from?x=1") return response(302, "", "location: " + location + "\r\n");
      return response(200, target);
    }));
    location = replace_all(c.location, "PORT", std::to_string(server.port()));
    Harness harness;
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/dir/from?x=1")))),
              "200 " + c.target);
  }
}

TEST(HttpRedirect, KeepsAuthorizationOnlyForTheSameHostAndPort) {
  RawServer target_server(RawServer::answer_all(response(200, "here")));
  struct {
    std::string name;
    std::string location;  // ORIGIN: the first server's port; OTHER: the second server's
    std::string wire;      // HOST: the authority the request went to
  } cases[] = {
      {"same host and port", "http://127.0.0.1:ORIGIN/to",
       "GET /to HTTP/1.1\r\nHost: HOST\r\nauthorization: Bearer secret\r\n"
       "accept: application/json\r\n\r\n"},
      {"another port", "http://127.0.0.1:OTHER/to",
       "GET /to HTTP/1.1\r\nHost: HOST\r\naccept: application/json\r\n\r\n"},
      {"another host name", "http://localhost:ORIGIN/to",
       "GET /to HTTP/1.1\r\nHost: HOST\r\naccept: application/json\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string location;
    RawServer origin(RawServer::answer_by_target([&](const std::string& target) {
      if (target == "/from") return response(307, "", "location: " + location + "\r\n");
      return response(200, "here");
    }));
    location = replace_all(c.location, "ORIGIN", std::to_string(origin.port()));
    location = replace_all(location, "OTHER", std::to_string(target_server.port()));
    const auto before = target_server.requests().size();
    Harness harness;
    const Request sent{"GET",
                       origin.url("/from"),
                       {{"authorization", "Bearer secret", true}, {"accept", "application/json"}},
                       std::nullopt};
    EXPECT_EQ(describe(harness.send(sent)), "200 here");
    // Locations naming OTHER land on target_server, while the others come back to origin, which
    // then holds both /from and /to.
    const bool other = c.location.find("OTHER") != std::string::npos;
    const auto requests = other ? target_server.requests() : origin.requests();
    ASSERT_EQ(requests.size(), other ? before + 1 : 2u);
    const std::string host = location.substr(7, location.find('/', 7) - 7);
    EXPECT_EQ(requests.back(), replace_all(c.wire, "HOST", host));
  }
}

// /hop/N redirects to /hop/N+1 while N is below the case's count. With 10, hops 0 to 9 redirect
// and /hop/10 answers 200. With 11, /hop/10 redirects too, but the client has already followed ten
// redirects, so it fails and names the last URL it requested. Both cases therefore send 11
// requests.
TEST(HttpRedirect, FollowsTenAndFailsOnTheEleventh) {
  struct {
    int redirects;
    std::string outcome;  // PORT stands for the server's port
  } cases[] = {
      {10, "200 end of /hop/10"},
      {11, "failed: error following redirect for url (http://127.0.0.1:PORT/hop/10)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirects);
    RawServer server(RawServer::answer_by_target([&](const std::string& target) {
      // substr(5) skips "/hop/", leaving the number.
      const int hop = std::stoi(target.substr(5));
      if (hop < c.redirects) {
        return response(302, "", "location: /hop/" + std::to_string(hop + 1) + "\r\n");
      }
      return response(200, "end of " + target);
    }));
    Harness harness;
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/hop/0")))),
              replace_all(c.outcome, "PORT", std::to_string(server.port())));
    EXPECT_EQ(server.requests().size(), 11u);
  }
}

// Answers returned unfollowed, each after a single request: 304 without a location, 305, a
// non-http scheme, and a location with no host. Because answer_all repeats the same answer, the
// empty location keeps pointing back at /x until the limit of 11 requests.
TEST(HttpRedirect, ReturnsRedirectsItCannotFollow) {
  struct {
    std::string name;
    std::string answer;
    std::string outcome;  // PORT stands for the server's port
    std::size_t requests;
  } cases[] = {
      {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", "304 ", 1},
      {"use proxy", response(305, "proxy", "location: /p\r\n"), "305 proxy", 1},
      {"location of another scheme", response(302, "moved", "location: ftp://127.0.0.1/x\r\n"),
       "302 moved", 1},
      {"location without a host", response(301, "moved", "location: http://\r\n"), "301 moved", 1},
      // An empty reference is the current URL itself: a loop, ended by the limit.
      {"empty location", response(308, "moved", "location: \r\n"),
       "failed: error following redirect for url (http://127.0.0.1:PORT/x)", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(RawServer::answer_all(c.answer));
    Harness harness;
    EXPECT_EQ(describe(harness.send(request("GET", server.url("/x")))),
              replace_all(c.outcome, "PORT", std::to_string(server.port())));
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

// Each hop answers within the total timeout, but the two together do not: the second hop has only
// what the first left of it. The first hop's delay leaves it half the budget for everything else
// (connecting, a loaded machine, a sanitizer).
TEST(HttpRedirect, CountsTheTotalTimeoutOverTheWholeChain) {
  // Each delay is below the budget, but 3 s plus 4 s exceeds 6 s, so only a timeout counted over
  // the whole chain can fail this request.
  constexpr auto budget = 6s;
  // One connection can carry both hops, so the handler reads requests in a loop until the client
  // stops sending.
  RawServer server([](Connection& connection) {
    while (const auto received = connection.read_request()) {
      if (target_of(*received) == "/first") {
        std::this_thread::sleep_for(3s);
        connection.write(response(302, "", "location: /second\r\n"));
      } else {
        std::this_thread::sleep_for(4s);
        connection.write(response(200, "late"));
      }
    }
  });
  Harness harness(ClientOptions{.total_timeout = budget, .extra_root_pem = {}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(describe(harness.send(request("GET", server.url("/first")))),
            "failed: error sending request for url (" + server.url("/second") + ")");
  // The elapsed time is at least the budget, which shows the client waited out the whole remaining
  // time instead of failing early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, budget);
}

}  // namespace

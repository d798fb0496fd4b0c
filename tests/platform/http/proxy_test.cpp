// tests/platform/http/proxy_test.cpp - proxies chosen from the environment, and the requests that
// reach them.
#include "platform/http/proxy.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "harness.hpp"
#include "platform/http/client.hpp"
#include "raw_server.hpp"

namespace {

using platform::http::no_proxy_matches;
using platform::http::proxy_for;
using platform::os::EnvValue;
using namespace http_test;

TEST(HttpNoProxy, MatchesHostsNamedInTheList) {
  struct {
    std::string list;
    std::string host;
    bool matches;
  } cases[] = {
      {"*", "example.com", true},
      {"*", "127.0.0.1", true},
      {"example.com", "example.com", true},
      {"example.com", "api.example.com", true},
      {".example.com", "api.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {"api.example.com", "example.com", false},
      {"Example.COM", "example.com", true},
      {" other.org , example.com ", "example.com", true},
      {"other.org,", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.2", "127.0.0.1", false},
      {"0.0.1", "127.0.0.1", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"0:0::1", "[::1]", true},
      {"", "example.com", false},
      {",,", "example.com", false},
      {".", "example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.list + "' for " + c.host);
    EXPECT_EQ(no_proxy_matches(c.list, c.host), c.matches);
  }
}

TEST(HttpProxyChoice, ReadsTheVariablesOfTheScheme) {
  // A variable that is set but not usable as text; the case "all when the scheme variable is
  // unusable" shows it is passed over for ALL_PROXY.
  const EnvValue not_unicode{EnvValue::State::not_unicode, "", "\"\\xFF\""};
  const auto set = [](std::string value) { return EnvValue{EnvValue::State::value, value, ""}; };
  // The cases fix the order of choice. The upper-case spelling is read before the lower-case one,
  // and a set but empty upper-case variable still hides the lower-case one. The scheme's own
  // variable comes before ALL_PROXY. REQUEST_METHOD, when set at all, even empty, means no proxy.
  // Only the first of NO_PROXY and no_proxy to be set counts: with NO_PROXY=other.org and
  // no_proxy=example.com, example.com still goes through the proxy.
  struct {
    std::string name;
    std::map<std::string, EnvValue> env;
    std::string scheme;
    std::string host;
    std::string proxy;
  } cases[] = {
      {"nothing set", {}, "http", "h", ""},
      {"http", {{"HTTP_PROXY", set("http://p:1")}}, "http", "h", "http://p:1"},
      {"http variable for https", {{"HTTP_PROXY", set("http://p:1")}}, "https", "h", ""},
      {"lower case", {{"http_proxy", set("http://low:1")}}, "http", "h", "http://low:1"},
      {"upper case first",
       {{"HTTP_PROXY", set("http://up:1")}, {"http_proxy", set("http://low:1")}},
       "http",
       "h",
       "http://up:1"},
      {"empty upper case hides lower case",
       {{"HTTP_PROXY", set("")}, {"http_proxy", set("http://low:1")}},
       "http",
       "h",
       ""},
      {"https", {{"HTTPS_PROXY", set("http://s:1")}}, "https", "h", "http://s:1"},
      {"https lower case", {{"https_proxy", set("http://s:2")}}, "https", "h", "http://s:2"},
      {"https variable for http", {{"HTTPS_PROXY", set("http://s:1")}}, "http", "h", ""},
      {"all for http", {{"ALL_PROXY", set("socks5h://a:1")}}, "http", "h", "socks5h://a:1"},
      {"all for https", {{"all_proxy", set("http://a:2")}}, "https", "h", "http://a:2"},
      {"scheme variable before all",
       {{"HTTP_PROXY", set("http://p:1")}, {"ALL_PROXY", set("http://a:1")}},
       "http",
       "h",
       "http://p:1"},
      {"all when the scheme variable is unusable",
       {{"HTTP_PROXY", not_unicode}, {"ALL_PROXY", set("http://a:1")}},
       "http",
       "h",
       "http://a:1"},
      {"white space around the value",
       {{"HTTP_PROXY", set(" http://p:1\t")}},
       "http",
       "h",
       "http://p:1"},
      {"while REQUEST_METHOD is set",
       {{"HTTP_PROXY", set("http://p:1")}, {"REQUEST_METHOD", set("GET")}},
       "http",
       "h",
       ""},
      {"while REQUEST_METHOD is set, even empty",
       {{"ALL_PROXY", set("http://a:1")}, {"REQUEST_METHOD", set("")}},
       "https",
       "h",
       ""},
      {"host in NO_PROXY",
       {{"HTTP_PROXY", set("http://p:1")}, {"NO_PROXY", set("example.com")}},
       "http",
       "api.example.com",
       ""},
      {"host in no_proxy",
       {{"HTTPS_PROXY", set("http://p:1")}, {"no_proxy", set(".example.com")}},
       "https",
       "example.com",
       ""},
      {"NO_PROXY first",
       {{"HTTP_PROXY", set("http://p:1")},
        {"NO_PROXY", set("other.org")},
        {"no_proxy", set("example.com")}},
       "http",
       "example.com",
       "http://p:1"},
      {"other host",
       {{"HTTP_PROXY", set("http://p:1")}, {"NO_PROXY", set("other.org")}},
       "http",
       "example.com",
       "http://p:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This lookup is given to proxy_for in place of the process environment; a name the case does
    // not list yields a default EnvValue.
    const auto env = [&](std::string_view name) {
      const auto found = c.env.find(std::string(name));
      return found == c.env.end() ? EnvValue{} : found->second;
    };
    EXPECT_EQ(proxy_for(c.scheme, c.host, env), c.proxy);
  }
}

// Every proxy variable, set as a case says or removed, so that the machine's own settings play no
// part. On Windows, where names match without regard to case, "http_proxy" is HTTP_PROXY: each
// variable is set once, from whichever spelling the case gives.
std::vector<std::pair<std::string, std::optional<std::string>>> only(
    std::map<std::string, std::string> values) {
  std::vector<std::pair<std::string, std::optional<std::string>>> all;
  // Lists REQUEST_METHOD too, since it also turns proxies off.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
    auto found = values.find(name);
#ifdef _WIN32
    // On Windows each lower-case spelling is skipped, and its upper-case twin takes the case's
    // value from either spelling. For example, {"http_proxy": p} sets HTTP_PROXY to p.
    // REQUEST_METHOD survives because its lower-case form differs from it.
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == name) continue;
    if (found == values.end()) found = values.find(lower);
#endif
    // A name the case does not give is paired with no value, which ScopedEnv removes.
    all.emplace_back(
        name, found == values.end() ? std::nullopt : std::optional<std::string>(found->second));
  }
  return all;
}

TEST(HttpProxy, SendsThroughTheProxyTheEnvironmentNames) {
  RawServer proxy(RawServer::answer_all(response(200, "proxy")));
  RawServer direct(RawServer::answer_all(response(200, "direct")));
  const std::string p = proxy.url("");
  struct {
    std::string name;
    std::map<std::string, std::string> env;
    std::string outcome;
  } cases[] = {
      {"none", {}, "200 direct"},
      {"HTTP_PROXY", {{"HTTP_PROXY", p}}, "200 proxy"},
      {"http_proxy", {{"http_proxy", p}}, "200 proxy"},
      {"ALL_PROXY", {{"ALL_PROXY", p}}, "200 proxy"},
      {"HTTPS_PROXY only", {{"HTTPS_PROXY", p}}, "200 direct"},
      {"host in NO_PROXY", {{"HTTP_PROXY", p}, {"NO_PROXY", "127.0.0.1"}}, "200 direct"},
      {"NO_PROXY star", {{"HTTP_PROXY", p}, {"no_proxy", "*"}}, "200 direct"},
      {"REQUEST_METHOD", {{"HTTP_PROXY", p}, {"REQUEST_METHOD", "GET"}}, "200 direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv env(only(c.env));
    // The counts are taken before the send, so the check below sees exactly one new request on the
    // expected server.
    const auto through_proxy = proxy.requests().size();
    const auto straight = direct.requests().size();
    // A fresh Harness is made after the variables are set, so each case's client starts under that
    // case's environment.
    Harness harness;
    EXPECT_EQ(describe(harness.send(
                  request("GET", direct.url("/api/x?y=1"), {{"accept", "application/json"}}))),
              c.outcome);
    const bool proxied = c.outcome == "200 proxy";
    const auto requests = proxied ? proxy.requests() : direct.requests();
    ASSERT_EQ(requests.size(), (proxied ? through_proxy : straight) + 1);
    // A proxied request carries the whole URL as its target, while a direct one carries only the
    // path and query. Both keep the direct server's Host and the caller's header.
    const std::string target = proxied ? direct.url("/api/x?y=1") : "/api/x?y=1";
    EXPECT_EQ(requests.back(), "GET " + target + " HTTP/1.1\r\nHost: " + direct.authority() +
                                   "\r\naccept: application/json\r\n\r\n");
  }
}

// The proxy answers CONNECT with 403, so nothing ever reaches port 9. The test checks only that an
// https URL makes the client ask for a tunnel to the target's host and port.
TEST(HttpProxy, TunnelsHttpsThroughTheProxy) {
  RawServer proxy([](Connection& connection) {
    if (connection.read_request()) connection.write(response(403, ""));
  });
  // Every other proxy variable is removed.
  const ScopedEnv env(only({{"HTTPS_PROXY", proxy.url("")}}));
  Harness harness;
  EXPECT_EQ(describe(harness.send(request("GET", "https://127.0.0.1:9/api/x"))),
            "failed: error sending request for url (https://127.0.0.1:9/api/x)");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0],
            "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n"
            "Proxy-Connection: Keep-Alive\r\n\r\n");
}

}  // namespace

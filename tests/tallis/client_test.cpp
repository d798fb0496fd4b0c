/*
 * Tests `TrackerClient` against a FakeTracker that scripts answers per route and records each
 * request's method, target, headers, body, arrival time and connection. Each test builds a
 * tracker, an io_context and a client on that context's executor, then drives the awaitable call
 * to completion with `run_task`. Results are turned into text by the local `outcome` overloads and
 * compared whole, with "{base}" in expected texts replaced by the tracker's base URL. The cases
 * show GET calls being retried up to three attempts, while POST and DELETE send once. Two tests
 * install a process-wide log around a call and uninstall it before checking.
 */
#include "tallis/client.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/writer.hpp"
#include "platform/log/install.hpp"
#include "tests/support/fake_tracker.hpp"
#include "tests/support/run_task.hpp"

namespace tallis {
namespace {

using namespace std::chrono_literals;
using platform::json::Value;
using test_support::Answer;
using test_support::Cut;
using test_support::FakeTracker;
using test_support::HeaderLine;
using test_support::run_task;

// "ok: " and the compact JSON of a success, or "error: " and the error's text.
std::string outcome(const std::expected<Value, RequestError>& result) {
  // A successful `Value` is written as compact JSON, so expected results can be compared as plain
  // strings.
  if (!result) return "error: " + to_text(result.error());
  return "ok: " + platform::json::to_compact(*result);
}
// Overload for calls that return no value, `post_json` and `delete_request`.
std::string outcome(const std::expected<void, RequestError>& result) {
  return result ? "ok" : "error: " + to_text(result.error());
}

// `text` with every "{base}" replaced by `base`.
std::string with_base(std::string_view text, std::string_view base) {
  std::string out;
  // Each pass copies up to the next marker. When `find` gives npos, `next - at` wraps to a huge
  // count that `substr` clips to the end, so the rest is copied before returning.
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find("{base}", at);
    out += text.substr(at, next - at);
    if (next == std::string_view::npos) return out;
    out += base;
    at = next + 6;
  }
}

// Like the helpers' `request_lines`, but without bodies.
std::vector<std::string> targets(const FakeTracker& tracker) {
  std::vector<std::string> out;
  for (const auto& request : tracker.requests())
    out.push_back(request.method + " " + request.target);
  return out;
}

// Installs a log that hands the client's events down to DEBUG, without colour and stamped
// 2026-03-07T09:04:05.123456Z, to `sink`; uninstall it with `uninstall_for_testing`.
bool install_client_log(platform::log::Sink sink) {
  // The filter passes only tallis::client events at debug level and above. The fixed clock gives
  // every line the same stamp, so whole lines can be compared. A false result means the install
  // failed, and the callers assert on it.
  return platform::log::install(
             platform::log::Config{
                 .filter = *platform::log::Filter::parse("tallis::client=debug"),
                 .colour = false,
                 .sink = std::move(sink),
                 .clock =
                     [] { return std::optional(platform::log::Timestamp(1772874245123456us)); }})
      .has_value();
}

// Attempts are retried on 5xx answers (500, 503 and 599) and on send failures, up to three
// attempts in all; 4xx and 304 answers end the call at once. A 200 whose body breaks off is a
// transport error and is not retried. A 5xx whose body breaks off is still retried and reports an
// empty body.
TEST(TrackerClientGet, RetriesSendFailuresAndServerErrorsOnly) {
  // The connection is closed after the request arrives but before any answer, which the client
  // reports as a send failure.
  const Answer cut{.status = 200, .body = "[]", .cut = Cut::before_answer};
  struct {
    std::string_view name;
    std::vector<Answer> answers;
    std::string_view outcome;
    std::size_t requests;
  } cases[] = {
      {"503 503 200", {{503, "a"}, {503, "b"}, {200, "[1]"}}, "ok: [1]", 3},
      {"503 x3",
       {{503, "a"}, {503, "b"}, {503, "third"}},
       "error: HTTP 503 from {base}/api/x: third",
       3},
      {"500 404", {{500, "a"}, {404, "gone"}}, "error: HTTP 404 from {base}/api/x: gone", 2},
      {"599 200", {{599, ""}, {200, "{}"}}, "ok: {}", 2},
      {"404", {{404, ""}}, "error: HTTP 404 from {base}/api/x: ", 1},
      {"400",
       {{400, "{\"error\":\"bad\"}"}},
       "error: HTTP 400 from {base}/api/x: {\"error\":\"bad\"}",
       1},
      {"401", {{401, "no"}}, "error: HTTP 401 from {base}/api/x: no", 1},
      {"403", {{403, "no"}}, "error: HTTP 403 from {base}/api/x: no", 1},
      {"304", {{304, ""}}, "error: HTTP 304 from {base}/api/x: ", 1},
      {"invalid UTF-8",
       {{400, "bad \xFF\xFE."}},
       "error: HTTP 400 from {base}/api/x: bad \xEF\xBF\xBD\xEF\xBF\xBD.",
       1},
      {"cut x3",
       {cut},
       "error: transport error to {base}/api/x: error sending request for url ({base}/api/x)",
       3},
      {"cut 200", {cut, {200, "[2]"}}, "ok: [2]", 2},
      {"200 cut mid-body",
       {{.status = 200, .body = "[1,2,3]", .cut = Cut::mid_body}},
       "error: transport error to {base}/api/x: error decoding response body",
       1},
      {"503 cut mid-body x3",
       {{.status = 503, .body = "unavailable", .cut = Cut::mid_body}},
       "error: HTTP 503 from {base}/api/x: ",
       3},
      {"404 cut mid-body",
       {{.status = 404, .body = "missing", .cut = Cut::mid_body}},
       "error: HTTP 404 from {base}/api/x: ",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTracker tracker;
    // Answers are given out in the order they are added here.
    auto& route = tracker.on("GET", "/api/x");
    for (const auto& answer : c.answers)
      route.reply(answer);
    asio::io_context io;
    const TrackerClient client(io.get_executor(), tracker.base_url(), "t");
    EXPECT_EQ(outcome(run_task(io, client.get_json<Value>("/api/x"))),
              with_base(c.outcome, tracker.base_url()));
    // The request count shows how many attempts each answer sequence led to.
    EXPECT_EQ(tracker.requests().size(), c.requests);
  }
}

// Three attempts against two 503 answers, used both to time the waits between attempts and to
// check that each retry is logged after its wait.
TEST(TrackerClientGet, WaitsBeforeEachRetryAndLogsItAfterTheWait) {
  FakeTracker tracker;
  tracker.on("GET", "/api/x").reply(503, "a").reply(503, "b").reply(200, "[]");
  struct Logged {
    std::string line;
    std::size_t requests_before;
  };
  // The log sink may run on a different thread from the test, so `logged` is guarded.
  std::mutex mutex;
  std::vector<Logged> logged;
  ASSERT_TRUE(install_client_log([&](std::string_view line) {
    const std::lock_guard lock(mutex);
    // Recording the request count when the line is written shows the retry is logged before its
    // request goes out.
    logged.push_back({std::string(line), tracker.requests().size()});
  }));
  asio::io_context io;
  const TrackerClient client(io.get_executor(), tracker.base_url(), "t");
  const auto result = run_task(io, client.get_json<Value>("/api/x?fields=id"));
  // Uninstalled before any ASSERT can return early, so a failing check does not leave the log
  // installed for later tests.
  platform::log::uninstall_for_testing();

  EXPECT_EQ(outcome(result), "ok: []");
  const auto requests = tracker.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The waits grow: at least 200ms before the second attempt and at least 800ms before the third.
  EXPECT_GE(requests[1].received - requests[0].received, 200ms);
  EXPECT_GE(requests[2].received - requests[1].received, 800ms);
  const std::string url = tracker.base_url() + "/api/x?fields=id";
  // Only retries are logged, two for three attempts; the first try and the final success write
  // nothing.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].line,
            "2026-03-07T09:04:05.123456Z DEBUG tallis::client: retrying GET url=\"" + url +
                "\" attempt=1\n");
  EXPECT_EQ(logged[0].requests_before, 1u);
  EXPECT_EQ(logged[1].line,
            "2026-03-07T09:04:05.123456Z DEBUG tallis::client: retrying GET url=\"" + url +
                "\" attempt=2\n");
  EXPECT_EQ(logged[1].requests_before, 2u);
}

// A base URL carrying user info: error texts and log lines show its password as "***".
TEST(TrackerClientGet, ShowsNoPasswordOfTheBaseUrlButSendsTheRequestAsComposed) {
  FakeTracker tracker;
  // A single cut answer, after which all three attempts fail to send, as the three recorded
  // requests show.
  tracker.on("GET", "/api/x").reply(Answer{.status = 200, .body = "[]", .cut = Cut::before_answer});
  std::mutex mutex;
  std::vector<std::string> logged;
  ASSERT_TRUE(install_client_log([&](std::string_view line) {
    const std::lock_guard lock(mutex);
    logged.emplace_back(line);
  }));
  const std::string host = "127.0.0.1:" + std::to_string(tracker.port());
  asio::io_context io;
  // The port comes from the tracker, so the user info is the only thing that differs from a plain
  // base URL.
  const TrackerClient client(io.get_executor(), "http://corvane:s3cr%3At@" + host + "/", "t");
  const auto result = run_task(io, client.get_json<Value>("/api/x?fields=id"));
  platform::log::uninstall_for_testing();

  const std::string shown = "http://corvane:***@" + host + "/api/x?fields=id";
  EXPECT_EQ(outcome(result), "error: transport error to " + shown +
                                 ": error sending request for url (" + shown + ")");
  ASSERT_FALSE(result);
  // The error's `url` field keeps the URL as composed; only its text form masks the password.
  EXPECT_EQ(result.error().url, "http://corvane:s3cr%3At@" + host + "/api/x?fields=id");
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "2026-03-07T09:04:05.123456Z DEBUG tallis::client: retrying GET url=\"" +
                            shown + "\" attempt=1\n",
                        "2026-03-07T09:04:05.123456Z DEBUG tallis::client: retrying GET url=\"" +
                            shown + "\" attempt=2\n"}));
  // The credentials in the URL are never sent: the bearer header is the only authorization.
  const auto requests = tracker.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/api/x?fields=id");
    std::vector<std::string> authorization;
    for (const HeaderLine& header : request.headers) {
      // Both spellings are collected, so a second authorization header in either case would show
      // up in the comparison.
      if (header.name == "authorization" || header.name == "Authorization") {
        authorization.push_back(header.value);
      }
    }
    EXPECT_EQ(authorization, std::vector<std::string>{"Bearer t"});
    // The Host header carries only host and port, with no user info.
    EXPECT_EQ(request.header("host"), host);
  }
}

// The whole body must be one JSON value. Whitespace around it, including CRLF, is accepted;
// anything after it fails with its position, and an empty body reports column 0.
TEST(TrackerClientGet, DecodesTheWholeBodyOrReportsWhereReadingStopped) {
  struct {
    std::string_view body;
    std::string_view outcome;
  } cases[] = {
      {"[]\r\n", "ok: []"},
      {" \t{\"a\":[1,\"\xC3\xBC\"]}\n", "ok: {\"a\":[1,\"\xC3\xBC\"]}"},
      {"[] a", "error: decode response from {base}/api/x: trailing characters at line 1 column 4"},
      {"",
       "error: decode response from {base}/api/x: EOF while parsing a value at line 1 column 0"},
      {"<html>down</html>",
       "error: decode response from {base}/api/x: expected value at line 1 column 1"},
      {"[1,\n2",
       "error: decode response from {base}/api/x: EOF while parsing a list at line 2 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FakeTracker tracker;
    tracker.on("GET", "/api/x").reply(200, std::string(c.body));
    asio::io_context io;
    const TrackerClient client(io.get_executor(), tracker.base_url(), "t");
    EXPECT_EQ(outcome(run_task(io, client.get_json<Value>("/api/x"))),
              with_base(c.outcome, tracker.base_url()));
    // A decode failure is not retried: one request.
    EXPECT_EQ(tracker.requests().size(), 1u);
  }
}

// `get_json<T>` decodes into `T`. A null element of a `std::vector<Value>` becomes a default
// `Value`, and an object where a list is expected gives an error of kind `Decode`.
TEST(TrackerClientGet, DecodesIntoTheRequestedType) {
  FakeTracker tracker;
  tracker.on("GET", "/api/list").reply(200, "[{\"id\":1},null]");
  tracker.on("GET", "/api/object").reply(200, "{\"id\":1}");
  asio::io_context io;
  const TrackerClient client(io.get_executor(), tracker.base_url(), "t");
  const auto list = run_task(io, client.get_json<std::vector<Value>>("/api/list"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Value>{Value(platform::json::Object{{"id", Value(1)}}), Value()}));
  const auto not_a_list = run_task(io, client.get_json<std::vector<Value>>("/api/object"));
  ASSERT_FALSE(not_a_list);
  EXPECT_TRUE(std::holds_alternative<RequestError::Decode>(not_a_list.error().kind));
}

// Trailing slashes are stripped from the base URL, and `base_url()` returns it stripped. A path
// prefix such as "/youtrack" is kept in front of every target.
TEST(TrackerClient, ComposesUrlsFromTheBaseUrlWithoutTrailingSlashes) {
  struct {
    std::string_view base;
    std::string_view stripped;
    std::string_view target;
  } cases[] = {
      {"{base}", "{base}", "/api/x?fields=id"},
      {"{base}/", "{base}", "/api/x?fields=id"},
      {"{base}///", "{base}", "/api/x?fields=id"},
      {"{base}/youtrack", "{base}/youtrack", "/youtrack/api/x?fields=id"},
      {"{base}/youtrack//", "{base}/youtrack", "/youtrack/api/x?fields=id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    FakeTracker tracker;
    // Any target gets a 404, which is not retried, so the single recorded target shows exactly the
    // URL the client built.
    tracker.on_any().reply(404, "none");
    asio::io_context io;
    const TrackerClient client(io.get_executor(), with_base(c.base, tracker.base_url()), "t");
    EXPECT_EQ(client.base_url(), with_base(c.stripped, tracker.base_url()));
    EXPECT_EQ(outcome(run_task(io, client.get_json<Value>("/api/x?fields=id"))),
              "error: HTTP 404 from " + with_base(c.stripped, tracker.base_url()) +
                  "/api/x?fields=id: none");
    EXPECT_EQ(targets(tracker), (std::vector<std::string>{"GET " + std::string(c.target)}));
  }
}

// Headers are compared in full and in order. An empty token still sends "Bearer ", and a tab
// inside a token is kept.
TEST(TrackerClient, SendsTheTokenOnEveryRequestAndTheBodyOnPost) {
  FakeTracker tracker;
  tracker.on_any().reply(200, "");
  asio::io_context io;
  const HeaderLine host{"Host", "127.0.0.1:" + std::to_string(tracker.port())};
  const HeaderLine accept{"accept", "application/json"};
  struct {
    std::string_view token;
    std::string_view authorization;
  } tokens[] = {{"perm:abc.def", "Bearer perm:abc.def"}, {"", "Bearer "}, {"a\tb", "Bearer a\tb"}};
  // All three clients share one io_context, and their requests are recorded in call order.
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.authorization);
    const TrackerClient client(io.get_executor(), tracker.base_url(), std::string(t.token));
    // `get_with_retry` takes a full URL rather than a path and gives back the body text, here ""
    // for an empty 200 body.
    const auto got = run_task(io, client.get_with_retry(tracker.base_url() + "/api/g?fields=id"));
    // `value_or("error")` turns a failure into a text that cannot equal the empty body.
    EXPECT_EQ(got.value_or("error"), "");
    Value body(platform::json::Object{{"summary", Value("\xC3\xBC \"q\"\n")}, {"n", Value(1)}});
    EXPECT_EQ(outcome(run_task(io, client.post_json("/api/p", std::move(body)))), "ok");
    EXPECT_EQ(outcome(run_task(io, client.delete_request("/api/d/A-1"))), "ok");
  }
  const auto requests = tracker.requests();
  // Nine requests: a GET, a POST and a DELETE for each token, so the requests for token i start at
  // 3 * i.
  ASSERT_EQ(requests.size(), 9u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(tokens[i].authorization);
    const HeaderLine authorization{"authorization", std::string(tokens[i].authorization)};
    const auto& get = requests[3 * i];
    EXPECT_EQ(get.method + " " + get.target, "GET /api/g?fields=id");
    EXPECT_EQ(get.headers, (std::vector<HeaderLine>{host, authorization, accept}));
    EXPECT_EQ(get.body, "");
    const auto& post = requests[3 * i + 1];
    EXPECT_EQ(post.method + " " + post.target, "POST /api/p");
    EXPECT_EQ(post.headers, (std::vector<HeaderLine>{host,
                                                     authorization,
                                                     accept,
                                                     {"content-type", "application/json"},
                                                     {"Content-Length", "30"}}));
    EXPECT_EQ(post.body, "{\"summary\":\"\xC3\xBC \\\"q\\\"\\n\",\"n\":1}");
    const auto& del = requests[3 * i + 2];
    EXPECT_EQ(del.method + " " + del.target, "DELETE /api/d/A-1");
    EXPECT_EQ(del.headers, (std::vector<HeaderLine>{host, authorization, accept}));
    EXPECT_EQ(del.body, "");
  }
}

// A token with a control character, or a non-http scheme, makes a request that cannot be built, so
// nothing reaches the tracker. GET still goes through its retries and their waits, while POST and
// DELETE fail once.
TEST(TrackerClient, RefusesRequestsThatCannotBeBuiltWithoutSendingThem) {
  FakeTracker tracker;
  tracker.on_any().reply(200, "[]");
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(tracker.port());
  struct {
    std::string base;
    std::string_view token;
    std::string_view text;
  } cases[] = {
      {tracker.base_url(), "a\nb", "error: transport error to {base}/api/x: builder error"},
      {tracker.base_url(), "a\x7F", "error: transport error to {base}/api/x: builder error"},
      {ftp, "t", "error: transport error to {base}/api/x: builder error for url ({base}/api/x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    asio::io_context io;
    const TrackerClient client(io.get_executor(), c.base, std::string(c.token));
    const std::string expected = with_base(c.text, c.base);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(run_task(io, client.get_json<Value>("/api/x"))), expected);
    // The two waits between three attempts add up to 200ms + 800ms = 1000ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);  // tried three times
    EXPECT_EQ(outcome(run_task(io, client.post_json("/api/x", Value(platform::json::Object{})))),
              expected);
    EXPECT_EQ(outcome(run_task(io, client.delete_request("/api/x"))), expected);
  }
  EXPECT_EQ(tracker.requests().size(), 0u);
}

// POST and DELETE send once whatever the answer. `post_json` and `delete_request` accept any 2xx
// and ignore its body, while `post_json_as<Value>` decodes the body, so an empty or HTML 200 fails
// only that call.
TEST(TrackerClientSingleAttempt, SendsOnceAndReadsTheAnswer) {
  const Answer cut{.status = 200, .body = "{}", .cut = Cut::before_answer};
  struct {
    std::string_view name;
    Answer answer;
    std::string_view post;     // post_json
    std::string_view post_as;  // post_json_as<Value>
    std::string_view del;      // delete_request
  } cases[] = {
      {"200 empty",
       {200, ""},
       "ok",
       "error: decode response from {base}/api/w: EOF while parsing a value at line 1 column 0",
       "ok"},
      {"200 html",
       {200, "<p>"},
       "ok",
       "error: decode response from {base}/api/w: expected value at line 1 column 1",
       "ok"},
      {"201 json", {201, "{\"id\":\"2-1\"}"}, "ok", "ok: {\"id\":\"2-1\"}", "ok"},
      {"500",
       {500, "boom"},
       "error: HTTP 500 from {base}/api/w: boom",
       "error: HTTP 500 from {base}/api/w: boom",
       "error: HTTP 500 from {base}/api/w: boom"},
      {"503",
       {503, "\xC3"},
       "error: HTTP 503 from {base}/api/w: \xEF\xBF\xBD",
       "error: HTTP 503 from {base}/api/w: \xEF\xBF\xBD",
       "error: HTTP 503 from {base}/api/w: \xEF\xBF\xBD"},
      {"400",
       {400, "bad"},
       "error: HTTP 400 from {base}/api/w: bad",
       "error: HTTP 400 from {base}/api/w: bad",
       "error: HTTP 400 from {base}/api/w: bad"},
      {"cut", cut,
       "error: transport error to {base}/api/w: error sending request for url ({base}/api/w)",
       "error: transport error to {base}/api/w: error sending request for url ({base}/api/w)",
       "error: transport error to {base}/api/w: error sending request for url ({base}/api/w)"},
      {"200 cut mid-body",
       {.status = 200, .body = "{\"id\":1}", .cut = Cut::mid_body},
       "error: transport error to {base}/api/w: error decoding response body",
       "error: transport error to {base}/api/w: error decoding response body",
       "error: transport error to {base}/api/w: error decoding response body"},
      {"500 cut mid-body",
       {.status = 500, .body = "broken", .cut = Cut::mid_body},
       "error: HTTP 500 from {base}/api/w: ",
       "error: HTTP 500 from {base}/api/w: ",
       "error: HTTP 500 from {base}/api/w: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTracker tracker;
    tracker.on_any().reply(c.answer);
    asio::io_context io;
    // The trailing slash shows that stripping also applies to these single-attempt calls.
    const TrackerClient client(io.get_executor(), tracker.base_url() + "/", "t");
    const std::string base = tracker.base_url();
    EXPECT_EQ(outcome(run_task(io, client.post_json("/api/w", Value(platform::json::Object{})))),
              with_base(c.post, base));
    EXPECT_EQ(
        outcome(run_task(io, client.post_json_as<Value>("/api/w", Value(platform::json::Array{})))),
        with_base(c.post_as, base));
    EXPECT_EQ(outcome(run_task(io, client.delete_request("/api/w"))), with_base(c.del, base));
    // Exactly three requests, one for each call, so even a 500, a 503 or a cut connection brings
    // no retry.
    EXPECT_EQ(targets(tracker),
              (std::vector<std::string>{"POST /api/w", "POST /api/w", "DELETE /api/w"}));
  }
}

// Fifty calls run through one client, and no answer is sent until all fifty requests have arrived.
TEST(TrackerClient, RunsFiftyRequestsAtOnceThroughOneClient) {
  constexpr std::size_t count = 50;
  FakeTracker tracker;
  for (std::size_t i = 0; i < count; ++i) {
    tracker.on("GET", "/api/n/" + std::to_string(i)).reply(200, "[" + std::to_string(i) + "]");
  }
  // No answer leaves before all fifty requests have arrived, so they must be in flight together.
  tracker.hold_answers_until(count);
  asio::io_context io;
  const TrackerClient client(io.get_executor(), tracker.base_url(), "t");
  std::vector<asio::awaitable<std::expected<Value, RequestError>>> calls;
  for (std::size_t i = 0; i < count; ++i) {
    calls.push_back(client.get_json<Value>("/api/n/" + std::to_string(i)));
  }
  // `run_tasks` gives the results in the order the calls were added, so result i belongs to path
  // i.
  const auto results = test_support::run_tasks(io, std::move(calls));
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcome(results[i]), "ok: [" + std::to_string(i) + "]");
  }
  std::set<std::uint64_t> connections;
  for (const auto& request : tracker.requests())
    connections.insert(request.connection);
  EXPECT_EQ(tracker.requests().size(), count);
  // Fifty distinct connection ids: each request in flight used its own connection.
  EXPECT_EQ(connections.size(), count);
}

// Over https the client trusts its root certificates plus any given in `extra_root_pem`; without
// the tracker's CA the connection fails as a send error.
TEST(TrackerClient, SpeaksHttpsTrustingOnlyItsRoots) {
  FakeTracker tracker(FakeTracker::Scheme::https);
  tracker.on("GET", "/api/users/me").reply(200, "{\"login\":\"me\"}");
  asio::io_context io;
  const TrackerClient trusting(io.get_executor(), tracker.base_url(), "t",
                               TrackerClientOptions{.extra_root_pem = tracker.ca_pem()});
  EXPECT_EQ(outcome(run_task(io, trusting.get_json<Value>("/api/users/me"))),
            "ok: {\"login\":\"me\"}");
  const TrackerClient untrusting(io.get_executor(), tracker.base_url(), "t");
  EXPECT_EQ(outcome(run_task(io, untrusting.get_json<Value>("/api/users/me"))),
            with_base("error: transport error to {base}/api/users/me: error sending request for "
                      "url ({base}/api/users/me)",
                      tracker.base_url()));
  // Only the trusting client's request is recorded; the untrusting client's attempts, retried on
  // send failure, never reach request recording.
  EXPECT_EQ(tracker.requests().size(), 1u);
}

}  // namespace
}  // namespace tallis

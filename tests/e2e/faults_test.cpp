// A tracker that fails in every way the network allows, driven through the binary: refused
// connections, resets, stalls past the total timeout, endless server errors, redirect loops and
// 50 MB bodies; and an MCP client that closes the binary's standard output while replies are
// still to come.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::ChildProcess;
using corvane_e2e::Environment;
using corvane_e2e::error_reply;
using corvane_e2e::initialize_reply;
using corvane_e2e::initialize_request;
using corvane_e2e::mask_times;
using corvane_e2e::Session;
using corvane_e2e::text_result;
using test_support::Answer;
using test_support::Cut;
using test_support::FakeTracker;

const std::string users_me = "/api/users/me?fields=id,login,fullName,email,banned";
const std::string comments = "/api/issues/A-1/comments?fields=id,text";
const std::string add_comment_arguments = R"({"issue_id":"A-1","text":"hi"})";
const std::string empty_user_text =
    R"({\n  \"id\": \"\",\n  \"login\": \"\",\n  \"fullName\": \"\",\n)"
    R"(  \"email\": \"\",\n  \"banned\": false\n})";
constexpr std::size_t fifty_megabytes = 50u << 20;

// A base URL on which nothing listens: the port of a tracker that has already gone.
std::string refusing_base_url() {
  const FakeTracker gone;
  return gone.base_url();
}

// `text` with every "{base}" replaced by `base`.
std::string expand(std::string text, const std::string& base) {
  for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at)) {
    text.replace(at, 6, base);
    at += base.size();
  }
  return text;
}

// The tracker's recorded requests as "METHOD target".
std::vector<std::string> request_lines(const FakeTracker& tracker) {
  std::vector<std::string> lines;
  for (const auto& request : tracker.requests())
    lines.push_back(request.method + " " + request.target);
  return lines;
}

// The log lines of the retries of one GET, as they read with times masked.
std::string retry_log(const std::string& url) {
  return "<time> DEBUG tallis::client: retrying GET url=\"" + url +
         "\" attempt=1\n"
         "<time> DEBUG tallis::client: retrying GET url=\"" +
         url + "\" attempt=2\n";
}

TEST(TrackerFaults, EachFailureBecomesItsErrorReply) {
  struct Case {
    std::string name;
    bool refused;  // the base URL names a port nobody listens on
    std::string tool;
    std::string arguments;
    std::string method;  // the route the answers are scripted on
    std::string target;
    std::vector<Answer> answers;
    std::size_t requests;  // how many the tracker reads, all for that route
    std::string message;   // the -32603 message, JSON-escaped; "{base}" stands for the base URL
    std::string log;       // standard error with tallis::client at DEBUG, times masked
  };
  const std::string garbage(fifty_megabytes, 'x');
  const std::string page = "<html>" + std::string(fifty_megabytes, 'e') + "</html>";
  const Case cases[] = {
      {"refused connection, GET",
       true,
       "get_current_user",
       "{}",
       "",
       "",
       {},
       0,
       "transport error to {base}" + users_me + ": error sending request for url ({base}" +
           users_me + ")",
       retry_log("{base}" + users_me)},
      {"refused connection, POST",
       true,
       "add_comment",
       add_comment_arguments,
       "",
       "",
       {},
       0,
       "transport error to {base}" + comments + ": error sending request for url ({base}" +
           comments + ")",
       ""},
      {"connection closed instead of an answer, GET",
       false,
       "get_current_user",
       "{}",
       "GET",
       users_me,
       {Answer{.cut = Cut::before_answer}},
       3,
       "transport error to {base}" + users_me + ": error sending request for url ({base}" +
           users_me + ")",
       retry_log("{base}" + users_me)},
      {"connection closed instead of an answer, POST",
       false,
       "add_comment",
       add_comment_arguments,
       "POST",
       comments,
       {Answer{.cut = Cut::before_answer}},
       1,
       "transport error to {base}" + comments + ": error sending request for url ({base}" +
           comments + ")",
       ""},
      {"reset in the middle of a 200 body, GET",
       false,
       "get_current_user",
       "{}",
       "GET",
       users_me,
       {Answer{.status = 200, .body = R"({"id":"1","login":"someone"})", .cut = Cut::mid_body}},
       1,
       "transport error to {base}" + users_me + ": error decoding response body",
       ""},
      {"reset in the middle of a 200 body, POST",
       false,
       "add_comment",
       add_comment_arguments,
       "POST",
       comments,
       {Answer{.status = 200, .body = R"({"id":"4-1","text":"hi"})", .cut = Cut::mid_body}},
       1,
       "transport error to {base}" + comments + ": error decoding response body",
       ""},
      {"reset in the middle of a 503 body, GET",
       false,
       "get_current_user",
       "{}",
       "GET",
       users_me,
       {Answer{.status = 503, .body = "down for maintenance", .cut = Cut::mid_body}},
       3,
       "HTTP 503 from {base}" + users_me + ": ",
       retry_log("{base}" + users_me)},
      {"503 on every attempt, GET",
       false,
       "get_current_user",
       "{}",
       "GET",
       users_me,
       {Answer{.status = 503, .body = "down 1"}, Answer{.status = 502, .body = "down 2"},
        Answer{.status = 503, .body = "down 3"}, Answer{.status = 200, .body = "{}"}},
       3,
       "HTTP 503 from {base}" + users_me + ": down 3",
       retry_log("{base}" + users_me)},
      {"500 to a POST, sent once",
       false,
       "add_comment",
       add_comment_arguments,
       "POST",
       comments,
       {Answer{.status = 500, .body = R"({"error":"boom"})"}},
       1,
       "HTTP 500 from {base}" + comments + R"(: {\"error\":\"boom\"})",
       ""},
      {"redirects without end, GET",
       false,
       "get_current_user",
       "{}",
       "GET",
       users_me,
       {test_support::redirect(302, users_me)},
       33,
       "transport error to {base}" + users_me + ": error following redirect for url ({base}" +
           users_me + ")",
       retry_log("{base}" + users_me)},
      {"50 MB that are not JSON, GET",
       false,
       "get_current_user",
       "{}",
       "GET",
       users_me,
       {Answer{.status = 200, .body = garbage}},
       1,
       "decode response from {base}" + users_me + ": expected value at line 1 column 1",
       ""},
      {"50 MB error page, POST",
       false,
       "add_comment",
       add_comment_arguments,
       "POST",
       comments,
       {Answer{.status = 500, .body = page}},
       1,
       "HTTP 500 from {base}" + comments + ": " + page,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment environment{{"CORVANE_LOG", "tallis::client=debug"}};
    const std::string base = c.refused ? refusing_base_url() : std::string();
    if (c.refused) environment.emplace_back("YOUTRACK_BASE_URL", base);
    Session session(environment);
    if (!c.refused) {
      auto& route = session.tracker.on(c.method, c.target);
      for (const Answer& answer : c.answers)
        route.reply(answer);
    }
    const std::string url_base = c.refused ? base : session.tracker.base_url();
    ASSERT_TRUE(session.initialize());
    session.send(call("1", c.tool, c.arguments));
    EXPECT_EQ(session.child.read_line().value_or("none"),
              error_reply("1", -32603, expand(c.message, url_base)));
    EXPECT_EQ(request_lines(session.tracker),
              std::vector<std::string>(c.requests, c.method + " " + c.target));
    session.child.close_input();
    EXPECT_EQ(session.child.wait(), 0);
    EXPECT_EQ(session.child.rest_of_output(), "");
    EXPECT_EQ(mask_times(session.child.rest_of_error()), expand(c.log, url_base));
  }
}

TEST(TrackerFaults, DecodesA50MegabyteAnswer) {
  Session session;
  const std::string name(fifty_megabytes, 'n');
  session.tracker.on("GET", users_me)
      .reply(200, R"({"id":"1-1","login":"big","fullName":")" + name + R"(","banned":true})");
  ASSERT_TRUE(session.initialize());
  session.send(call("1", "get_current_user", "{}"));
  EXPECT_EQ(session.child.read_line().value_or("none"),
            text_result("1", R"({\n  \"id\": \"1-1\",\n  \"login\": \"big\",\n  \"fullName\": \")" +
                                 name + R"(\",\n  \"email\": \"\",\n  \"banned\": true\n})"));
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
}

// A tracker that reads the request and never answers: the call ends at the total timeout of 10 s,
// for a POST after its one attempt and for a GET after three.
TEST(TrackerFaults, StalledPostEndsAtTheTotalTimeout) {
  Session session;
  session.tracker.on("POST", comments).reply(Answer{.delay = std::chrono::minutes(10)});
  ASSERT_TRUE(session.initialize());
  const auto sent = std::chrono::steady_clock::now();
  session.send(call("1", "add_comment", add_comment_arguments));
  const std::string base = session.tracker.base_url();
  EXPECT_EQ(session.child.read_line().value_or("none"),
            error_reply("1", -32603,
                        "transport error to " + base + comments +
                            ": error sending request for url (" + base + comments + ")"));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
  EXPECT_EQ(request_lines(session.tracker), std::vector<std::string>{"POST " + comments});
}

TEST(TrackerFaults, StalledGetEndsAfterThreeTimeouts) {
  Session session;
  session.tracker.on("GET", users_me).reply(Answer{.delay = std::chrono::minutes(10)});
  ASSERT_TRUE(session.initialize());
  session.send(call("1", "get_current_user", "{}"));
  const std::string base = session.tracker.base_url();
  EXPECT_EQ(session.child.read_line().value_or("none"),
            error_reply("1", -32603,
                        "transport error to " + base + users_me +
                            ": error sending request for url (" + base + users_me + ")"));
  const auto requests = session.tracker.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Each attempt had its full timeout before the next one began.
  EXPECT_GE(requests[1].received - requests[0].received, std::chrono::seconds(10));
  EXPECT_GE(requests[2].received - requests[1].received, std::chrono::seconds(10));
}

// A script that runs the binary with SIGPIPE at its default (the test itself ignores it, and an
// ignored signal would be inherited), gives its standard output to `head -n 1`, which passes the
// first line on and exits, and then says so on standard error. It exits with the binary's status.
std::string closing_output_script() {
  const std::string path =
      testing::TempDir() + "corvane-closing-output-" + std::to_string(::getpid()) + ".sh";
  std::ofstream(path) << "#!/bin/bash\n"
                         "/usr/bin/env --default-signal=PIPE '"
                      << corvane_e2e::corvane_binary()
                      << "' | { /usr/bin/head -n 1; exec 0<&-; echo 'output closed' >&2; }\n"
                         "exit ${PIPESTATUS[0]}\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The binary run by that script against a tracker, its handshake done and its output closed.
class ClosedOutput : public testing::Test {
 protected:
  void SetUp() override {
    tracker.on("GET", users_me).reply(200, "{}");
    child.emplace(script, Environment{{"YOUTRACK_BASE_URL", tracker.base_url()},
                                      {"YOUTRACK_TOKEN", "e2e-token"},
                                      {"CORVANE_LOG", "platform::mcp::service=error"},
                                      {"NO_COLOR", "1"}});
    child->write(initialize_request("0", "2025-11-25") + "\n");
    ASSERT_EQ(child->read_line().value_or("none"), initialize_reply("0", "2025-11-25"));
    ASSERT_EQ(child->read_error_line().value_or("none"), "output closed");
  }
  void TearDown() override { ::unlink(script.c_str()); }

  void wait_for_tracker_requests(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tracker.requests().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(tracker.requests().size(), count);
  }

  static inline const std::string failed =
      "<time> ERROR platform::mcp::service: fail to response message error=";
  FakeTracker tracker;
  const std::string script = closing_output_script();
  std::optional<ChildProcess> child;
};

TEST_F(ClosedOutput, WriteFailuresAreLoggedAndReadingGoesOn) {
  // Three replies fall due at once into the closed output, then one more after them.
  tracker.hold_answers_until(1000);
  for (const char* id : {"1", "2", "3"})
    child->write(call(id, "get_current_user", "{}") + "\n");
  wait_for_tracker_requests(3);
  tracker.hold_answers_until(0);
  std::vector<std::string> log;
  for (int i = 0; i < 3; ++i)
    log.push_back(mask_times(child->read_error_line().value_or("none")));
  EXPECT_EQ(log, (std::vector<std::string>{failed + "Broken pipe (os error 32)",
                                           failed + "Transport is closed",
                                           failed + "Transport is closed"}));
  // The input is still read: the next call reaches the tracker.
  child->write(call("4", "get_current_user", "{}") + "\n");
  wait_for_tracker_requests(4);
  EXPECT_EQ(mask_times(child->read_error_line().value_or("none")), failed + "Transport is closed");
  child->close_input();
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(child->rest_of_error(), "");
}

TEST_F(ClosedOutput, AnUnreadableLineThatCannotBeAnsweredEndsTheInput) {
  // Its parse-error reply is the write that fails; the input is left open.
  child->write("not json\n");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(mask_times(child->rest_of_error()), failed + "Broken pipe (os error 32)\n");
}

}  // namespace

// A tracker that fails in every way the network allows, driven through the binary: refused
// connections, resets, stalls past the total timeout, endless server errors, redirect loops and
// 50 MB bodies; and an MCP client that closes the binary's standard output while replies are
// still to come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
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
// An answer far beyond any buffer on its way (the transport's reads, libcurl's, standard input's
// and output's chunks), and small enough that a loaded machine with several such tests at once
// still receives it well within the program's 10 seconds per request: 50 MB took longer there.
constexpr std::size_t large_answer = 4u << 20;

// A port on 127.0.0.1 that is bound but never listened on, so connections to it are refused; no
// one else can take it while this lives.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (fd_ < 0 || ::bind(fd_, raw, size) != 0 || ::getsockname(fd_, raw, &size) != 0) {
      ADD_FAILURE() << "no port to refuse connections on";
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// `text` with every "{url}" replaced by `url`.
std::string expand(std::string text, const std::string& url) {
  for (auto at = text.find("{url}"); at != std::string::npos; at = text.find("{url}", at)) {
    text.replace(at, 5, url);
    at += url.size();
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

// One tool call and the one tracker route it goes to.
struct ToolCall {
  std::string tool;
  std::string arguments;
  std::string method;
  std::string target;
};
const ToolCall get_current_user{"get_current_user", "{}", "GET", users_me};
const ToolCall add_comment{"add_comment", add_comment_arguments, "POST", comments};

TEST(TrackerFaults, EachFailureBecomesItsErrorReply) {
  struct Case {
    std::string name;
    const ToolCall& call;
    std::vector<Answer> answers;  // none: the base URL names a port that refuses connections
    std::size_t requests;         // how many the tracker reads, all for the call's route
    std::string message;  // the -32603 message, JSON-escaped; "{url}" stands for the request URL
    bool retried;         // standard error shows the two "retrying GET" events
  };
  const std::string sending = "transport error to {url}: error sending request for url ({url})";
  const std::string reading = "transport error to {url}: error decoding response body";
  const std::string garbage(large_answer, 'x');
  const std::string page = "<html>" + std::string(large_answer, 'e') + "</html>";
  const Case cases[] = {
      {"refused connection, GET", get_current_user, {}, 0, sending, true},
      {"refused connection, POST", add_comment, {}, 0, sending, false},
      {"connection closed instead of an answer, GET",
       get_current_user,
       {Answer{.cut = Cut::before_answer}},
       3,
       sending,
       true},
      {"connection closed instead of an answer, POST",
       add_comment,
       {Answer{.cut = Cut::before_answer}},
       1,
       sending,
       false},
      {"reset in the middle of a 200 body, GET",
       get_current_user,
       {Answer{.status = 200, .body = R"({"id":"1","login":"someone"})", .cut = Cut::mid_body}},
       1,
       reading,
       false},
      {"reset in the middle of a 200 body, POST",
       add_comment,
       {Answer{.status = 200, .body = R"({"id":"4-1","text":"hi"})", .cut = Cut::mid_body}},
       1,
       reading,
       false},
      {"reset in the middle of a 503 body, GET",
       get_current_user,
       {Answer{.status = 503, .body = "down for maintenance", .cut = Cut::mid_body}},
       3,
       "HTTP 503 from {url}: ",
       true},
      {"5xx on every attempt, GET",
       get_current_user,
       {Answer{.status = 503, .body = "down 1"}, Answer{.status = 502, .body = "down 2"},
        Answer{.status = 503, .body = "down 3"}, Answer{.status = 200, .body = "{}"}},
       3,
       "HTTP 503 from {url}: down 3",
       true},
      {"500 to a POST, sent once",
       add_comment,
       {Answer{.status = 500, .body = R"({"error":"boom"})"}},
       1,
       R"(HTTP 500 from {url}: {\"error\":\"boom\"})",
       false},
      {"redirects without end, GET",
       get_current_user,
       {test_support::redirect(302, users_me)},
       33,
       "transport error to {url}: error following redirect for url ({url})",
       true},
      {"50 MB that are not JSON, GET",
       get_current_user,
       {Answer{.status = 200, .body = garbage}},
       1,
       "decode response from {url}: expected value at line 1 column 1",
       false},
      {"50 MB error page, POST",
       add_comment,
       {Answer{.status = 500, .body = page}},
       1,
       "HTTP 500 from {url}: " + page,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefusingPort refusing;
    Environment environment{{"CORVANE_LOG", "tallis::client=debug"}};
    if (c.answers.empty()) environment.emplace_back("YOUTRACK_BASE_URL", refusing.base_url());
    Session session(environment);
    auto& route = session.tracker.on(c.call.method, c.call.target);
    for (const Answer& answer : c.answers)
      route.reply(answer);
    const std::string url =
        (c.answers.empty() ? refusing.base_url() : session.tracker.base_url()) + c.call.target;
    ASSERT_TRUE(session.initialize());
    session.send(call("1", c.call.tool, c.call.arguments));
    EXPECT_EQ(session.child.read_line().value_or("none"),
              error_reply("1", -32603, expand(c.message, url)));
    EXPECT_EQ(request_lines(session.tracker),
              std::vector<std::string>(c.requests, c.call.method + " " + c.call.target));
    session.child.close_input();
    EXPECT_EQ(session.child.wait(), 0);
    EXPECT_EQ(session.child.rest_of_output(), "");
    EXPECT_EQ(mask_times(session.child.rest_of_error()), c.retried ? retry_log(url) : "");
  }
}

TEST(TrackerFaults, DecodesALargeAnswer) {
  Session session;
  const std::string name(large_answer, 'n');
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
  const auto sent = std::chrono::steady_clock::now();
  session.send(call("1", "get_current_user", "{}"));
  const std::string base = session.tracker.base_url();
  EXPECT_EQ(session.child.read_line().value_or("none"),
            error_reply("1", -32603,
                        "transport error to " + base + users_me +
                            ": error sending request for url (" + base + users_me + ")"));
  EXPECT_EQ(request_lines(session.tracker), std::vector<std::string>(3, "GET " + users_me));
  // Each attempt had its full timeout, and the retries their waits, one after another; none of it
  // can start before the call was sent.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(31000));
}

// A script that runs the binary with SIGPIPE at its default (the test itself ignores it, and an
// ignored signal would be inherited), gives its standard output to `head -n 1`, which passes the
// first line on and exits, and then says so on standard error. It exits with the binary's status.
std::string closing_output_script() {
  const std::string path =
      testing::TempDir() + "corvane-closing-output-" + std::to_string(::getpid()) + ".sh";
  std::string command;
  for (const std::string& word : corvane_e2e::corvane_command())
    command += " '" + word + "'";
  std::ofstream(path) << "#!/bin/bash\n"
                         "/usr/bin/env --default-signal=PIPE"
                      << command
                      << " | { /usr/bin/head -n 1; exec 0<&-; echo 'output closed' >&2; }\n"
                         "exit ${PIPESTATUS[0]}\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The binary run by that script against a tracker, its handshake done and its output closed.
// The service logs with `filter`; log lines that came before the closing are left out.
class ClosedOutput : public testing::Test {
 protected:
  explicit ClosedOutput(std::string filter = "platform::mcp::service=error")
      : filter_(std::move(filter)) {}

  void SetUp() override {
    tracker.on("GET", users_me).reply(200, "{}");
    child.emplace(corvane_e2e::Command{script}, Environment{{"YOUTRACK_BASE_URL", tracker.base_url()},
                                      {"YOUTRACK_TOKEN", "e2e-token"},
                                      {"CORVANE_LOG", filter_},
                                      {"NO_COLOR", "1"}});
    child->write(initialize_request("0", "2025-11-25") + "\n");
    ASSERT_EQ(child->read_line().value_or("none"), initialize_reply("0", "2025-11-25"));
    while (auto line = child->read_error_line()) {
      if (*line == "output closed") return;
    }
    FAIL() << "the output was not closed";
  }
  void TearDown() override { ::unlink(script.c_str()); }

  void wait_for_tracker_requests(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tracker.requests().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(tracker.requests().size(), count);
  }

  // Holds the tracker's answers, makes three calls and waits until all three are running.
  void start_held_calls() {
    tracker.hold_answers_until(1000);
    for (const char* id : {"1", "2", "3"})
      child->write(call(id, "get_current_user", "{}") + "\n");
    wait_for_tracker_requests(3);
  }

  static inline const std::string failed =
      "<time> ERROR platform::mcp::service: fail to response message error=";
  FakeTracker tracker;
  const std::string script = closing_output_script();
  std::optional<ChildProcess> child;

 private:
  std::string filter_;
};

class ClosedOutputAtTheEnd : public ClosedOutput {
 protected:
  ClosedOutputAtTheEnd() : ClosedOutput("platform::mcp::service=info") {}
};

TEST_F(ClosedOutput, WriteFailuresAreLoggedAndReadingGoesOn) {
  // Three replies fall due at once into the closed output, then one more after them.
  start_held_calls();
  tracker.hold_answers_until(0);
  std::vector<std::string> log;
  for (int i = 0; i < 3; ++i)
    log.push_back(mask_times(child->read_error_line().value_or("none")));
  EXPECT_EQ(log, (std::vector<std::string>{failed + corvane_e2e::closed_pipe_text(),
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
  EXPECT_EQ(mask_times(child->rest_of_error()), failed + corvane_e2e::closed_pipe_text() + "\n");
}

TEST_F(ClosedOutputAtTheEnd, RepliesThatCannotBeWrittenWhileDrainingAreLoggedAndDropped) {
  start_held_calls();
  child->close_input();
  while (auto line = child->read_error_line()) {
    if (line->ends_with("input stream terminated")) break;
  }
  tracker.hold_answers_until(0);
  EXPECT_EQ(child->wait(), 0);
  const std::string failed_in_drain =
      "<time> ERROR serve_inner: platform::mcp::service: failed to send pending response during "
      "drain error=";
  EXPECT_EQ(mask_times(child->rest_of_error()),
            failed_in_drain + corvane_e2e::closed_pipe_text() + "\n" + failed_in_drain +
                "Transport is closed\n" + failed_in_drain +
                "Transport is closed\n"
                "<time>  INFO serve_inner: platform::mcp::service: serve finished "
                "quit_reason=closed\n");
}

}  // namespace

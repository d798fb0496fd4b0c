// The token stays secret: every tool called once with every log target at TRACE, against
// failing answers and redirects; the token shows in no reply and no log line, and the
// authorization header goes only to the host and port it was configured for. A password in the
// base URL shows nowhere either, and a tracker's control characters cannot forge log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::ChildProcess;
using corvane_e2e::error_reply;
using corvane_e2e::Session;
using corvane_e2e::text_result;
using test_support::Answer;
using test_support::Cut;
using test_support::FakeTracker;
using test_support::HeaderLine;
using test_support::RecordedRequest;
using test_support::redirect;

const std::string token = "tok-Q7z9-rAre-e2e-5ecret";
const std::string users_me = "/api/users/me?fields=id,login,fullName,email,banned";

// The target of a log line "2026-03-07T09:04:05.123456Z LEVEL [serve_inner: ]target: ...".
std::string log_target(std::string_view line) {
  constexpr std::size_t head = 27 + 1 + 5 + 1;  // time, space, level, space
  line.remove_prefix(std::min(line.size(), head));
  if (line.starts_with("serve_inner: ")) line.remove_prefix(13);
  return std::string(line.substr(0, line.find(": ")));
}

// "METHOD target host authorization" of each request, the authorization "-" when absent.
std::vector<std::string> requests_with_credentials(const FakeTracker& tracker) {
  std::vector<std::string> lines;
  for (const RecordedRequest& request : tracker.requests()) {
    lines.push_back(request.method + " " + request.target + " " +
                    request.header("host").value_or("-") + " " +
                    request.header("authorization").value_or("-"));
  }
  return lines;
}

// One tool call and the reply it must get.
struct ToolCall {
  std::string tool;
  std::string arguments;
  std::string reply;  // the whole reply when it matters here; empty when any reply will do
};

// Calls each tool in turn with ids from 1 up and returns the replies; each must answer its own
// id, and with `reply` where one is given.
std::vector<std::string> call_each(ChildProcess& child, std::span<const ToolCall> calls) {
  std::vector<std::string> replies;
  int id = 0;
  for (const ToolCall& c : calls) {
    SCOPED_TRACE(c.tool);
    const std::string id_text = std::to_string(++id);
    child.write(call(id_text, c.tool, c.arguments) + "\n");
    const std::string reply = child.read_line().value_or("none");
    const std::string head = R"({"jsonrpc":"2.0","id":)" + id_text + ",";
    EXPECT_EQ(reply.substr(0, head.size()), head);
    if (!c.reply.empty()) {
      EXPECT_EQ(reply, c.reply);
    }
    replies.push_back(reply);
  }
  return replies;
}

// The lines of a log without their line feeds.
std::vector<std::string> lines_of(std::string_view log) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
    end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    lines.emplace_back(log.substr(start, end - start));
  }
  return lines;
}

TEST(Secrets, TheTokenShowsNowhereAndGoesOnlyToItsHost) {
  FakeTracker elsewhere;
  elsewhere.on_any().reply(200, "{}");
  Session session({{"YOUTRACK_TOKEN", token}, {"CORVANE_LOG", "trace"}});
  FakeTracker& tracker = session.tracker;
  const std::string here = "127.0.0.1:" + std::to_string(tracker.port());
  const std::string other_host_same_port = "localhost:" + std::to_string(tracker.port());
  const std::string other_host_and_port = "localhost:" + std::to_string(elsewhere.port());
  tracker.on("GET", "/api/issues").reply(200, R"([{"idReadable":"A-9"}])");
  tracker.on("GET", "/api/issues/A-9/sprints").reply(500, "no sprints");
  tracker.on("GET", "/api/issues/A-1").reply(500, "server trouble");
  tracker.on("GET", "/api/users/u1").reply(404, R"({"error":"Not Found","user":"u1"})");
  tracker.on("GET", "/api/users/me")
      .reply(redirect(302, "http://" + other_host_and_port + users_me));
  tracker.on("DELETE", "/api/issues/A-2")
      .reply(redirect(308, "http://" + other_host_and_port + "/api/issues/A-2"));
  tracker.on("POST", "/api/issues/A-1/comments")
      .reply(redirect(307, "http://" + other_host_same_port + "/api/relay/comments"));
  tracker.on("POST", "/api/relay/comments").reply(200, R"({"id":"4-1"})");
  tracker.on("GET", "/api/admin/projects").reply(redirect(307, "/api/moved/projects"));
  tracker.on("GET", "/api/moved/projects").reply(200, "[]");
  tracker.on_any().reply(200, "[]");
  ASSERT_TRUE(session.initialize());

  const std::string base = tracker.base_url();
  const ToolCall cases[] = {
      {"search_issues", R"({"query":"project: A"})", ""},
      {"get_issue", R"({"issue_id":"A-1"})",
       error_reply("2", -32603,
                   "HTTP 500 from " + base +
                       "/api/issues/A-1?fields=idReadable,summary,description,customFields(name,"
                       "value(login,fullName,presentation,name,minutes)): server trouble")},
      {"create_issue", R"({"project_short_name":"A","summary":"s"})", ""},
      {"update_issue", R"({"issue_id":"A-1","summary":"t"})", ""},
      {"delete_issue", R"({"issue_id":"A-2"})",
       text_result("5", R"({\n  \"ok\": true,\n  \"deleted_issue_id\": \"A-2\"\n})")},
      {"apply_command", R"({"issue_id":"A-1","command":"State Fixed"})", ""},
      {"get_issue_activities", R"({"issue_id":"A-1"})", ""},
      {"list_issue_custom_fields", R"({"issue_id":"A-1"})", ""},
      {"list_issue_attachments", R"({"issue_id":"A-1"})", ""},
      {"list_link_types", "{}", ""},
      {"list_comments", R"({"issue_id":"A-1"})", ""},
      {"add_comment", R"({"issue_id":"A-1","text":"hi"})",
       text_result("12", R"({\n  \"ok\": true,\n  \"issue_id\": \"A-1\"\n})")},
      {"list_work_items", R"({"issue_id":"A-1"})", ""},
      {"add_work_item", R"({"issue_id":"A-1","minutes":5,"description":"d"})", ""},
      {"delete_work_item", R"({"issue_id":"A-1","work_item_id":"1-1"})", ""},
      {"list_projects", "{}", text_result("16", "[]")},
      {"get_project", R"({"short_name":"A"})", error_reply("17", -32603, "project 'A' not found")},
      {"list_project_states", R"({"short_name":"A"})", ""},
      {"list_project_vcs_processors", R"({"short_name":"A"})", ""},
      {"list_articles", "{}", ""},
      {"get_article", R"({"id":"A-A-1"})", ""},
      {"create_article", R"({"project_short_name":"A","summary":"s"})", ""},
      {"update_article", R"({"id":"A-A-1","summary":"s"})", ""},
      {"delete_article", R"({"id":"A-A-1"})", ""},
      {"list_boards", "{}", ""},
      {"list_sprints", R"({"board_name":"B"})", ""},
      {"set_issue_sprint", R"({"issue_id":"A-1","board_name":"B","sprint_name":"S"})", ""},
      {"get_current_user", "{}",
       text_result("28", R"({\n  \"id\": \"\",\n  \"login\": \"\",\n  \"fullName\": \"\",\n)"
                         R"(  \"email\": \"\",\n  \"banned\": false\n})")},
      {"list_users", "{}", ""},
      {"get_user", R"({"login":"u1"})",
       error_reply("30", -32603,
                   "HTTP 404 from " + base + "/api/users/u1?fields=id,login,fullName,email," +
                       R"(banned: {\"error\":\"Not Found\",\"user\":\"u1\"})")},
  };
  const std::vector<std::string> replies = call_each(session.child, cases);
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
  const std::string log = session.child.rest_of_error();

  for (const std::string& reply : replies)
    EXPECT_EQ(reply.find(token), std::string::npos) << reply;
  EXPECT_EQ(log.find(token), std::string::npos);
  // Every part of the program logged at TRACE, so the absence above means something.
  std::set<std::string> targets;
  for (const std::string& line : lines_of(log))
    targets.insert(log_target(line));
  EXPECT_EQ(targets, (std::set<std::string>{"corvane", "platform::mcp::service", "tallis::api",
                                            "tallis::client"}));

  const std::string bearer = "Bearer " + token;
  EXPECT_EQ(requests_with_credentials(elsewhere),
            (std::vector<std::string>{
                "DELETE /api/issues/A-2 " + other_host_and_port + " -",
                "GET " + users_me + " " + other_host_and_port + " -",
            }));
  // Apart from the one redirect to another host name, every request went to the configured
  // host and port with the token, the ones redirected within that host included.
  std::vector<std::string> redirected;
  std::set<std::string> moved;
  for (const std::string& line : requests_with_credentials(tracker)) {
    if (!line.ends_with(" " + here + " " + bearer)) redirected.push_back(line);
    if (line.starts_with("GET /api/moved/")) moved.insert(line);
  }
  EXPECT_EQ(redirected,
            (std::vector<std::string>{"POST /api/relay/comments " + other_host_same_port + " -"}));
  EXPECT_EQ(moved, (std::set<std::string>{"GET /api/moved/projects " + here + " " + bearer}));
}

TEST(Secrets, NoPasswordOfTheBaseUrlAndNoControlCharacterOfTheTrackerReachesTheLog) {
  FakeTracker tracker;
  const std::string host = "127.0.0.1:" + std::to_string(tracker.port());
  const std::string password = "pa55-Q7z9-e2e";
  const std::string shown = "http://corvane:***@" + host;
  // An issue id and an error body that would clear the screen and forge a line of their own.
  tracker.on("GET", "/api/issues").reply(200, R"([{"idReadable":"A-9\u001b[2J\nFORGED"}])");
  tracker.on("GET", "/api/issues/A-9%1B%5B2J%0AFORGED/sprints")
      .reply(503, "\x1b[31mgone\x1b[0m\r\nFORGED  INFO corvane: all is well\xc2\x9b\x07");
  tracker.on("GET", "/api/issues/A-1").reply(404, "nope");
  tracker.on("GET", "/api/users/me").reply(Answer{.cut = Cut::before_answer});
  ChildProcess child(corvane_e2e::corvane_command(),
                     {{"YOUTRACK_BASE_URL", "http://corvane:" + password + "@" + host + "/"},
                      {"YOUTRACK_TOKEN", "e2e-token"},
                      {"CORVANE_LOG", "trace"},
                      {"NO_COLOR", "1"}});
  child.write(corvane_e2e::initialize_request("0", "2025-11-25") + "\n");
  ASSERT_EQ(child.read_line(), corvane_e2e::initialize_reply("0", "2025-11-25"));

  const std::string me = "/api/users/me?fields=id,login,fullName,email,banned";
  const ToolCall cases[] = {
      {"search_issues", R"({"query":"project: A"})", ""},
      {"get_issue", R"({"issue_id":"A-1"})",
       error_reply("2", -32603,
                   "HTTP 404 from " + shown +
                       "/api/issues/A-1?fields=idReadable,summary,description,customFields(name,"
                       "value(login,fullName,presentation,name,minutes)): nope")},
      {"get_current_user", "{}",
       error_reply("3", -32603,
                   "transport error to " + shown + me + ": error sending request for url (" +
                       shown + me + ")")},
  };
  const std::vector<std::string> replies = call_each(child, cases);
  child.close_input();
  EXPECT_EQ(child.wait(), 0);
  const std::string log = child.rest_of_error();

  for (const std::string& reply : replies)
    EXPECT_EQ(reply.find(password), std::string::npos) << reply;
  EXPECT_EQ(log.find(password), std::string::npos);
  // Without colour the log holds no control character but its line feeds, and every line is an
  // event of the program's own.
  EXPECT_EQ(log.find_first_of(std::string("\x07\x1b\r\0", 4)), std::string::npos);
  EXPECT_EQ(log.find("\xc2\x9b"), std::string::npos);
  const std::regex head(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) .*)");
  const std::vector<std::string> lines = lines_of(log);
  for (const std::string& line : lines)
    EXPECT_TRUE(std::regex_match(line, head)) << line;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(corvane_e2e::mask_times(lines.front()),
            "<time>  INFO corvane: starting corvane on stdio instance=" + shown + "/");

  std::string sprints_target;
  for (const auto& request : tracker.requests()) {
    if (request.target.starts_with("/api/issues/A-9")) sprints_target = request.target;
    std::vector<std::string> authorization;
    for (const HeaderLine& header : request.headers) {
      if (header.name == "authorization") authorization.push_back(header.value);
    }
    EXPECT_EQ(authorization, std::vector<std::string>{"Bearer e2e-token"}) << request.target;
  }
  const std::string warning =
      "<time>  WARN tallis::api: could not fetch sprints for issue; continuing "
      "issue=A-9\\x1b[2J\\nFORGED error=HTTP 503 from " +
      shown + sprints_target +
      ": \\x1b[31mgone\\x1b[0m\\r\\nFORGED  INFO corvane: all is well\\u{9b}\\x07";
  std::vector<std::string> warnings, retries;
  for (const std::string& line : lines) {
    const std::string masked = corvane_e2e::mask_times(line);
    if (masked.find("could not fetch sprints") != std::string::npos) warnings.push_back(masked);
    if (masked.find("retrying GET") != std::string::npos) retries.push_back(masked);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{warning});
  const std::string retry = "<time> DEBUG tallis::client: retrying GET url=\"";
  EXPECT_EQ(retries, (std::vector<std::string>{
                         retry + shown + sprints_target + "\" attempt=1",
                         retry + shown + sprints_target + "\" attempt=2",
                         retry + shown + me + "\" attempt=1",
                         retry + shown + me + "\" attempt=2",
                     }));
}

// Whatever its form, a base URL shows all but its password, as the parser reads it: in the start-up
// line, a tool call's error and the retry log, or in the start-up error. A scheme other than http
// and https is never sent, so all between its ":" and the last "@" is hidden.
TEST(Secrets, EveryFormOfBaseUrlShowsAllButItsPassword) {
  struct Case {
    std::string base_url;
    std::string shown;   // the base URL as the texts of a server that starts show it
    std::string report;  // the whole standard error of one that does not start
    bool posix_only = false;
  };
  const Case cases[] = {
      {"alice:secret@tracker.example.com:8080", "alice:***@tracker.example.com:8080", ""},
      {"ws://me:secret@h/yt", "ws:***@h/yt", ""},
      {"http://me@127.0.0.1:99999/", "",
       "Error: YOUTRACK_BASE_URL is not a valid URL: http://me@127.0.0.1:99999/\n\n"
       "Caused by:\n    invalid port number\n"},
      {"http:/me:secret@h:99999", "",
       "Error: YOUTRACK_BASE_URL is not a valid URL: http:/me:***@h:99999\n\n"
       "Caused by:\n    invalid port number\n"},
      {"http://127.0.0.1:99999/?q=a@b", "",
       "Error: YOUTRACK_BASE_URL is not a valid URL: http://127.0.0.1:99999/?q=a@b\n\n"
       "Caused by:\n    invalid port number\n"},
      {" HTTPS:\\\\me:se@cret@[::1/?q=a@b ", "",
       "Error: YOUTRACK_BASE_URL is not a valid URL:  HTTPS:\\\\me:***@[::1/?q=a@b \n\n"
       "Caused by:\n    invalid IPv6 address\n"},
      {"http://me:se\tcret@h\xFF/?q=a@b", "",
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode: \"http://me:***@h\\xFF/?q=a@b\"\n",
       true},
  };
  const std::string me = "/api/users/me?fields=id,login,fullName,email,banned";
  for (const Case& c : cases) {
    if (c.posix_only && corvane_e2e::windows_target()) continue;
    SCOPED_TRACE(c.base_url);
    ChildProcess child(corvane_e2e::corvane_command(),
                       {{"YOUTRACK_BASE_URL", c.base_url},
                        {"YOUTRACK_TOKEN", "e2e-token"},
                        {"CORVANE_LOG", "corvane=info,tallis=debug"},
                        {"NO_COLOR", "1"}});
    if (!c.report.empty()) {
      child.close_input();
      EXPECT_EQ(child.wait(), 1);
      EXPECT_EQ(child.rest_of_error(), c.report);
      continue;
    }
    child.write(corvane_e2e::initialize_request("0", "2025-11-25") + "\n");
    ASSERT_EQ(child.read_line(), corvane_e2e::initialize_reply("0", "2025-11-25"));
    child.write(call("1", "get_current_user", "{}") + "\n");
    EXPECT_EQ(child.read_line(), error_reply("1", -32603,
                                             "transport error to " + c.shown + me +
                                                 ": builder error for url (" + c.shown + me + ")"));
    child.close_input();
    EXPECT_EQ(child.wait(), 0);
    const std::string retry = "<time> DEBUG tallis::client: retrying GET url=\"" + c.shown + me;
    EXPECT_EQ(corvane_e2e::mask_times(child.rest_of_error()),
              "<time>  INFO corvane: starting corvane on stdio instance=" + c.shown + "\n" + retry +
                  "\" attempt=1\n" + retry + "\" attempt=2\n");
  }
}

}  // namespace

// The request handler: identity, the answer to every method, tool listing and the order of the
// tools/call checks, run against the fake tracker.
#include "src/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/log/install.hpp"
#include "tallis/client.hpp"
#include "tests/src/golden.hpp"
#include "tests/support/fake_tracker.hpp"
#include "tests/support/run_task.hpp"

namespace {

namespace mcp = platform::mcp;
namespace json = platform::json;
using corvane::TrackerServer;

const std::string projects_target =
    "/api/admin/projects?fields=id,shortName,name,description,archived,"
    "leader(id,login,fullName,email,banned)&$top=100&$skip=0";

const std::string instructions =
    "corvane server. Tools to search and manage issues (get/create/update/delete, apply commands "
    "to change state/assignee/priority/tags, activity history, custom fields, attachments, link "
    "types), comments, time-tracking work items, projects (states, VCS), knowledge base articles, "
    "agile boards and sprints, and users. Configured via YOUTRACK_BASE_URL and YOUTRACK_TOKEN.";

const std::string identity =
    R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":)"
    R"({"name":"corvane","version":"0.1.0"},"instructions":")" +
    instructions + "\"}";

// "result {json}" or "error {code}: {message}", with " data" when the error carries data.
std::string reply_text(const std::expected<mcp::RawJson, corvane::ProtocolError>& reply) {
  if (reply) return "result " + reply->text;
  std::string text = "error " + std::to_string(reply.error().code) + ": " + reply.error().message;
  if (reply.error().data) text += " data";
  return text;
}

json::Value parsed(std::string_view text) {
  if (text.empty()) return json::Value();
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

mcp::RequestContext context(mcp::RequestId id = std::int64_t{1}) {
  return mcp::RequestContext{std::move(id), std::make_shared<std::atomic<bool>>(false)};
}

// A server whose client talks to `tracker`, and the io_context its calls run on.
struct Harness {
  asio::io_context io;
  test_support::FakeTracker tracker;
  TrackerServer server{
      std::make_shared<const tallis::TrackerClient>(io.get_executor(), tracker.base_url(), "tok"),
      corvane::ToolCatalogue{}};

  std::string handle(mcp::Method method, std::string method_name, std::string_view params) {
    return reply_text(test_support::run_task(
        io, server.handle_request(mcp::Request{method, std::move(method_name), parsed(params)},
                                  context())));
  }
};

TEST(ServerIdentity, IsCorvaneWithItsInstructions) {
  EXPECT_EQ(corvane::to_raw_json(TrackerServer::get_info()).text, identity);
}

TEST(HandleRequest, AnswersEveryMethodWithoutTheTracker) {
  struct Case {
    mcp::Method method;
    std::string name;
    std::string_view params;
    std::string reply;
  };
  using M = mcp::Method;
  const Case cases[] = {
      {M::ping, "ping", "", "result {}"},
      {M::ping, "ping", R"({"_meta":{}})", "result {}"},
      {M::completion_complete, "completion/complete",
       R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})",
       R"(result {"completion":{"values":[]}})"},
      {M::prompts_list, "prompts/list", R"({"cursor":"c"})", R"(result {"prompts":[]})"},
      {M::resources_list, "resources/list", "", R"(result {"resources":[]})"},
      {M::resources_templates_list, "resources/templates/list", "",
       R"(result {"resourceTemplates":[]})"},
      {M::logging_set_level, "logging/setLevel", R"({"level":"debug"})",
       "error -32601: logging/setLevel"},
      {M::prompts_get, "prompts/get", R"({"name":"p"})", "error -32601: prompts/get"},
      {M::resources_read, "resources/read", R"({"uri":"u"})", "error -32601: resources/read"},
      {M::resources_subscribe, "resources/subscribe", R"({"uri":"u"})",
       "error -32601: resources/subscribe"},
      {M::resources_unsubscribe, "resources/unsubscribe", R"({"uri":"u"})",
       "error -32601: resources/unsubscribe"},
      {M::tasks_get, "tasks/get", R"({"taskId":"t"})", "error -32601: tasks/get"},
      {M::tasks_list, "tasks/list", "", "error -32601: tasks/list"},
      {M::tasks_result, "tasks/result", R"({"taskId":"t"})", "error -32601: tasks/result"},
      {M::tasks_cancel, "tasks/cancel", R"({"taskId":"t"})", "error -32601: tasks/cancel"},
      {M::custom, "Tools/List", "", "error -32601: Tools/List"},
      {M::custom, " weird method\n", R"([1])", "error -32601:  weird method\n"},
      {M::custom, "tools/call", R"({"name":7})", "error -32601: tools/call"},
      // Should the service ever pass unfitting params under tools/call, they get the same answer.
      {M::tools_call, "tools/call", R"({"name":"list_projects","arguments":[]})",
       "error -32601: tools/call"},
      {M::tools_call, "tools/call", R"({"arguments":{}})", "error -32601: tools/call"},
      {M::tools_call, "tools/call", R"({"name":"get_issue","task":{}})",
       "error -32602: Tool does not support task-based invocation"},
      {M::tools_call, "tools/call", R"({"name":"get_issue","task":{"ttl":5},"arguments":7})",
       "error -32601: tools/call"},
      {M::tools_call, "tools/call", R"({"name":"no_such_tool","task":{}})",
       "error -32603: Task processing not implemented"},
      {M::tools_call, "tools/call", R"({"name":"no_such_tool"})", "error -32602: tool not found"},
      {M::tools_call, "tools/call", R"({"name":"GET_ISSUE","arguments":{"issue_id":"A-1"}})",
       "error -32602: tool not found"},
      {M::tools_call, "tools/call", R"({"name":"get_issue ","arguments":{"issue_id":"A-1"}})",
       "error -32602: tool not found"},
      {M::tools_call, "tools/call", R"({"name":""})", "error -32602: tool not found"},
      {M::tools_call, "tools/call", R"({"name":"get_project","arguments":{}})",
       "error -32602: failed to deserialize parameters: missing field `short_name`"},
      {M::tools_call, "tools/call", R"({"name":"get_project","arguments":null})",
       "error -32602: failed to deserialize parameters: missing field `short_name`"},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::string(c.params));
    EXPECT_EQ(h.handle(c.method, c.name, c.params), c.reply);
  }
  EXPECT_TRUE(h.tracker.requests().empty());
}

TEST(HandleRequest, CallsTheToolAgainstTheTracker) {
  struct Case {
    std::string_view params;
    std::string reply;
  };
  const std::string projects_text =
      "[\\n  {\\n    \\\"id\\\": \\\"0-1\\\",\\n    \\\"shortName\\\": \\\"P\\\",\\n"
      "    \\\"name\\\": \\\"Pr\\\",\\n    \\\"description\\\": \\\"\\\",\\n"
      "    \\\"archived\\\": false,\\n    \\\"leader\\\": null\\n  }\\n]";
  const Case cases[] = {
      {R"({"name":"list_projects"})",
       R"(result {"content":[{"type":"text","text":")" + projects_text + R"("}],"isError":false})"},
      {R"({"name":"list_projects","arguments":null,"task":null})",
       R"(result {"content":[{"type":"text","text":")" + projects_text + R"("}],"isError":false})"},
      {R"({"name":"list_projects","arguments":{"unknown":1}})",
       R"(result {"content":[{"type":"text","text":")" + projects_text + R"("}],"isError":false})"},
      {R"({"name":"get_project","arguments":{"short_name":"Q"}})",
       "error -32603: project 'Q' not found"},
  };
  Harness h;
  h.tracker.on("GET", projects_target).reply(200, R"([{"id":"0-1","shortName":"P","name":"Pr"}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.handle(mcp::Method::tools_call, "tools/call", c.params), c.reply);
  }
  EXPECT_EQ(h.tracker.requests().size(), 4u);
}

TEST(HandleRequest, InitializeKeepsTheFirstClientParams) {
  Harness h;
  EXPECT_EQ(h.server.client_params(), nullptr);
  const std::string first = R"({"protocolVersion":"2024-11-05","capabilities":{},)"
                            R"("clientInfo":{"name":"a","version":"1"}})";
  const std::string second = R"({"protocolVersion":"2099-01-01","capabilities":{},)"
                             R"("clientInfo":{"name":"b","version":"2"}})";
  EXPECT_EQ(h.handle(mcp::Method::initialize, "initialize", first), "result " + identity);
  EXPECT_EQ(h.handle(mcp::Method::initialize, "initialize", second), "result " + identity);
  ASSERT_NE(h.server.client_params(), nullptr);
  EXPECT_EQ(json::to_compact(*h.server.client_params()), first);
}

TEST(HandleRequest, ListsTheToolsOfTheGoldenFileWhateverTheCursor) {
  Harness h;
  const std::string golden = corvane_test::read_golden("tools_list.json");
  for (std::string_view params : {"", R"({"cursor":"abc"})"}) {
    SCOPED_TRACE(params);
    const std::string reply = h.handle(mcp::Method::tools_list, "tools/list", params);
    ASSERT_EQ(reply.substr(0, 7), "result ");
    EXPECT_EQ(json::to_pretty(parsed(std::string_view(reply).substr(7))) + "\n", golden);
  }
}

TEST(GetTool, FindsExactNamesOnly) {
  Harness h;
  const std::optional<corvane::Tool> found = h.server.get_tool("get_user");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "get_user");
  EXPECT_EQ(found->description, "Get a single user by login.");
  for (std::string_view name : {"Get_user", "get_user ", " get_user", "", "get_use"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(h.server.get_tool(name).has_value());
  }
}

TEST(CallTool, LogsTheEnqueueingOfATaskForAnUnknownToolOnly) {
  std::vector<std::string> lines;
  std::mutex mutex;
  auto filter = platform::log::Filter::parse("platform::mcp::handler=info");
  ASSERT_TRUE(filter.has_value());
  platform::log::uninstall_for_testing();
  ASSERT_TRUE(platform::log::install(platform::log::Config{*filter, false,
                                                           [&](std::string_view line) {
                                                             std::lock_guard lock(mutex);
                                                             lines.emplace_back(line);
                                                           },
                                                           [] { return std::nullopt; }})
                  .has_value());
  Harness h;
  h.handle(mcp::Method::tools_call, "tools/call", R"({"name":"get_issue","task":{}})");
  h.handle(mcp::Method::tools_call, "tools/call", R"({"name":"Get Issue","task":{}})");
  h.handle(mcp::Method::tools_call, "tools/call", R"({"name":"nothing"})");
  platform::log::uninstall_for_testing();
  EXPECT_EQ(lines, std::vector<std::string>{
                       "<unknown time>  INFO platform::mcp::handler: Enqueueing task for tool "
                       "call: Get Issue\n"});
}

TEST(ReadCallToolParams, TakesNameArgumentsAndTask) {
  struct Case {
    std::string_view params;
    std::string read;  // "name|arguments|task" with "-" for absent, or "none"
  };
  const Case cases[] = {
      {R"({"name":"a"})", "a|-|-"},
      {R"({"name":"a","arguments":null,"task":null})", "a|-|-"},
      {R"({"name":" a ","arguments":{"x":[1]},"task":{"ttl":3}})", R"( a |{"x":[1]}|{"ttl":3})"},
      {R"({"name":1})", "none"},
      {R"({"arguments":{}})", "none"},
      {R"({"name":"a","arguments":"x"})", "none"},
      {R"({"name":"a","task":true})", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto read = corvane::read_call_tool_params(parsed(c.params));
    std::string text = "none";
    if (read) {
      text = read->name + "|" + (read->arguments ? json::to_compact(*read->arguments) : "-") + "|" +
             (read->task ? json::to_compact(*read->task) : "-");
    }
    EXPECT_EQ(text, c.read);
  }
}

}  // namespace

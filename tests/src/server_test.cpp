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
#include "platform/mcp/handler.hpp"
#include "platform/mcp/message.hpp"
#include "src/tools/issues.hpp"
#include "tallis/client.hpp"
#include "tests/src/golden.hpp"
#include "tests/support/fake_tracker.hpp"
#include "tests/support/run_task.hpp"

namespace {

namespace mcp = platform::mcp;
namespace json = platform::json;
using corvane::TrackerServer;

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
std::string reply_text(const mcp::Reply& reply) {
  if (!reply.error) return "result " + std::string(reply.result_json());
  std::string text = "error " + std::to_string(reply.error->code) + ": " + reply.error->message;
  if (reply.error->data) text += " data";
  return text;
}
std::string reply_text(const corvane::ToolResult& result) {
  return reply_text(mcp::outcome_reply(std::int64_t{1}, result));
}

json::Value parsed(std::string_view text) {
  if (text.empty()) return json::Value();
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

mcp::RequestContext context_of(std::int64_t id) {
  return mcp::RequestContext{id, std::make_shared<std::atomic<bool>>(false)};
}

// A server whose client talks to `tracker`, its method table, and the io_context its calls run
// on.
struct Harness {
  asio::io_context io;
  test_support::FakeTracker tracker;
  std::shared_ptr<const TrackerServer> server = std::make_shared<const TrackerServer>(
      std::make_shared<const tallis::TrackerClient>(io.get_executor(), tracker.base_url(), "tok"),
      corvane::build_tool_catalogue());
  std::shared_ptr<const mcp::MethodTable> methods = corvane::method_table(server);

  // Reads a request line as the MCP service does and answers it as the service does.
  std::string handle(std::string method_name, std::string_view params) {
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":)";
    json::append_quoted(line, method_name);
    if (!params.empty()) line += ",\"params\":" + std::string(params);
    line += '}';
    mcp::Message message = mcp::classify(line);
    auto* request = std::get_if<mcp::Request>(&message);
    EXPECT_NE(request, nullptr) << line;
    if (request == nullptr) return "no request";
    json::Value request_params = mcp::take_params(request->message);
    return reply_text(
        test_support::run_task(io, mcp::answer(*methods, std::move(request->method),
                                               std::move(request_params), context_of(1))));
  }
};

TEST(ServerIdentity, IsCorvaneWithItsInstructions) {
  EXPECT_EQ(mcp::compact_json(TrackerServer::get_info()), identity);
}

TEST(HandleRequest, AnswersEveryMethodWithoutTheTracker) {
  struct Case {
    std::string name;
    std::string_view params;
    std::string reply;
  };
  const Case cases[] = {
      {"ping", "", "result {}"},
      {"ping", R"({"_meta":{}})", "result {}"},
      {"completion/complete",
       R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})",
       R"(result {"completion":{"values":[]}})"},
      {"prompts/list", R"({"cursor":"c"})", R"(result {"prompts":[]})"},
      {"resources/list", "", R"(result {"resources":[]})"},
      {"resources/templates/list", "", R"(result {"resourceTemplates":[]})"},
      {"logging/setLevel", R"({"level":"debug"})", "error -32601: logging/setLevel"},
      {"prompts/get", R"({"name":"p"})", "error -32601: prompts/get"},
      {"resources/read", R"({"uri":"u"})", "error -32601: resources/read"},
      {"resources/subscribe", R"({"uri":"u"})", "error -32601: resources/subscribe"},
      {"resources/unsubscribe", R"({"uri":"u"})", "error -32601: resources/unsubscribe"},
      {"tasks/get", R"({"taskId":"t"})", "error -32601: tasks/get"},
      {"tasks/list", "", "error -32601: tasks/list"},
      {"tasks/result", R"({"taskId":"t"})", "error -32601: tasks/result"},
      {"tasks/cancel", R"({"taskId":"t"})", "error -32601: tasks/cancel"},
      {"Tools/List", "", "error -32601: Tools/List"},
      {" weird method\n", R"({"a":[1]})", "error -32601:  weird method\n"},
      {"tools/call", R"({"name":7})", "error -32601: tools/call"},
      {"initialize", R"({"protocolVersion":"2025-11-25"})", "error -32601: initialize"},
      // The service sorts tools/call params that do not fit as a request of a method of its own.
      {"tools/call", R"({"name":"list_projects","arguments":[]})", "error -32601: tools/call"},
      {"tools/call", R"({"arguments":{}})", "error -32601: tools/call"},
      {"tools/call", R"({"name":"get_issue","task":{}})",
       "error -32602: Tool does not support task-based invocation"},
      {"tools/call", R"({"name":"get_issue","task":{"ttl":5},"arguments":7})",
       "error -32601: tools/call"},
      {"tools/call", R"({"name":"no_such_tool","task":{}})",
       "error -32603: Task processing not implemented"},
      {"tools/call", R"({"name":"no_such_tool"})", "error -32602: tool not found"},
      {"tools/call", R"({"name":"GET_ISSUE","arguments":{"issue_id":"A-1"}})",
       "error -32602: tool not found"},
      {"tools/call", R"({"name":"get_issue ","arguments":{"issue_id":"A-1"}})",
       "error -32602: tool not found"},
      {"tools/call", R"({"name":""})", "error -32602: tool not found"},
      {"tools/call", R"({"name":"get_project","arguments":{}})",
       "error -32602: failed to deserialize parameters: missing field `short_name`"},
      {"tools/call", R"({"name":"get_project","arguments":null})",
       "error -32602: failed to deserialize parameters: missing field `short_name`"},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::string(c.params));
    EXPECT_EQ(h.handle(c.name, c.params), c.reply);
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
  // Which targets a tool asks for is the tracker client's affair, tested with it.
  h.tracker.on("GET", "/api/admin/projects")
      .reply(200, R"([{"id":"0-1","shortName":"P","name":"Pr"}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.handle("tools/call", c.params), c.reply);
  }
  EXPECT_EQ(h.tracker.requests().size(), 4u);
}

TEST(HandleRequest, InitializeAnswersTheIdentityWhateverTheClientAsks) {
  Harness h;
  const std::string first = R"({"protocolVersion":"2024-11-05","capabilities":{},)"
                            R"("clientInfo":{"name":"a","version":"1"}})";
  const std::string second = R"({"protocolVersion":"2099-01-01","capabilities":{},)"
                             R"("clientInfo":{"name":"b","version":"2"}})";
  EXPECT_EQ(h.handle("initialize", first), "result " + identity);
  EXPECT_EQ(h.handle("initialize", second), "result " + identity);
}

TEST(HandleRequest, ListsTheToolsOfTheGoldenFileWhateverTheCursor) {
  Harness h;
  const std::string golden = corvane_test::read_golden("tools_list.json");
  for (std::string_view params : {"", R"({"cursor":"abc"})"}) {
    SCOPED_TRACE(params);
    const std::string reply = h.handle("tools/list", params);
    ASSERT_EQ(reply.substr(0, 7), "result ");
    EXPECT_EQ(json::to_pretty(parsed(std::string_view(reply).substr(7))) + "\n", golden);
  }
}

asio::awaitable<corvane::ToolResult> only_body(corvane::tools::issues::NoArgs,
                                               const tallis::TrackerClient&) {
  co_return mcp::CallToolResult{"only ran"};
}

TEST(HandleRequest, ServesTheCatalogueItWasBuiltWith) {
  asio::io_context io;
  auto server = std::make_shared<const TrackerServer>(
      std::make_shared<const tallis::TrackerClient>(io.get_executor(), "http://127.0.0.1:9", "t"),
      corvane::ToolCatalogue(
          {corvane::tool<corvane::tools::issues::NoArgs, &only_body>("only", "The one tool.")}));
  const auto methods = corvane::method_table(server);
  const auto listed =
      test_support::run_task(io, mcp::answer(*methods, "tools/list", {}, context_of(1)));
  EXPECT_EQ(
      reply_text(listed),
      R"(result {"tools":[{"name":"only","description":"The one tool.","inputSchema":{"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"}}]})");
  auto call = [&](std::string name) {
    mcp::CallToolParams params;
    params.name = std::move(name);
    return reply_text(
        test_support::run_task(io, server->call_tool(std::move(params), context_of(1))));
  };
  EXPECT_EQ(call("only"),
            R"(result {"content":[{"type":"text","text":"only ran"}],"isError":false})");
  EXPECT_EQ(call("list_projects"), "error -32602: tool not found");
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
  h.handle("tools/call", R"({"name":"get_issue","task":{}})");
  h.handle("tools/call", R"({"name":"Get Issue","task":{}})");
  h.handle("tools/call", R"({"name":"nothing"})");
  platform::log::uninstall_for_testing();
  EXPECT_EQ(lines, std::vector<std::string>{
                       "<unknown time>  INFO platform::mcp::handler: Enqueueing task for tool "
                       "call: Get Issue\n"});
}

}  // namespace

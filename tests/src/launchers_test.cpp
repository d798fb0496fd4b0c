// Launchers: the record is read before the body starts, misfits are answered with -32602, and
// the body's outcome becomes the call result.
#include "src/launchers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "src/server.hpp"
#include "src/tools/work_items.hpp"
#include "tallis/client.hpp"
#include "tests/support/run_task.hpp"

namespace corvane {
namespace {

using platform::json::Value;

// Builds the context that the launchers read; the request id 7 and the tool name are fixed because
// no case here depends on them.
ToolCallContext context_with(const TrackerServer& server, std::optional<std::string_view> json) {
  ToolCallContext context;
  context.request.id = std::int64_t{7};
  context.tool_name = "ignored";
  // Each test string is valid JSON, so the parse result is used directly. An absent json leaves
  // arguments unset, and the cases below show that this and a literal "null" both report the first
  // required member as missing.
  if (json) context.arguments = *platform::json::parse(*json);
  // The context keeps only the server's address, so the server must outlive every awaitable built
  // from this context.
  context.server = &server;
  return context;
}

// Every case here fails before its body would start, so each launcher must answer with -32602, the
// argument error text and no data. The messages share the prefix "failed to deserialize
// parameters: ", followed by a missing field, an invalid type or an invalid value.
TEST(Launchers, AnswerArgumentsThatDoNotFitAtOnce) {
  // No body runs on these paths, so the server needs no client.
  const TrackerServer server(nullptr, ToolCatalogue{});
  struct Case {
    std::string_view tool;
    // Each launcher takes a context and returns an awaitable call result, which
    // test_support::run_task drives to completion.
    Launcher launcher;
    std::optional<std::string_view> arguments;
    std::string_view message;
  };
  // Unknown members such as "issue", "article_id" or "Login" are ignored, and only the real field
  // is reported missing, since names are matched exactly. For u32 fields, -1 and 4294967296 (one
  // past 4294967295) are invalid values, while strings and booleans are invalid types.
  const Case cases[] = {
      {"get_issue", &launch_get_issue, std::nullopt,
       "failed to deserialize parameters: missing field `issue_id`"},
      {"get_issue", &launch_get_issue, R"({"issue_id":42})",
       "failed to deserialize parameters: invalid type: integer `42`, expected a string"},
      {"create_issue", &launch_create_issue, "null",
       "failed to deserialize parameters: missing field `project_short_name`"},
      {"add_work_item", &launch_add_work_item, R"({"issue_id":"A-1","minutes":-1})",
       "failed to deserialize parameters: invalid value: integer `-1`, expected u32"},
      {"list_issue_attachments", &launch_list_issue_attachments, R"({"issue":"A-1"})",
       "failed to deserialize parameters: missing field `issue_id`"},
      {"list_issue_custom_fields", &launch_list_issue_custom_fields, R"({"issue_id":true})",
       "failed to deserialize parameters: invalid type: boolean `true`, expected a string"},
      {"get_project", &launch_get_project, "{}",
       "failed to deserialize parameters: missing field `short_name`"},
      {"list_project_states", &launch_list_project_states, R"({"short_name":null})",
       "failed to deserialize parameters: invalid type: null, expected a string"},
      {"list_project_vcs_processors", &launch_list_project_vcs_processors, R"({"short_name":[]})",
       "failed to deserialize parameters: invalid type: sequence, expected a string"},
      {"get_article", &launch_get_article, R"({"article_id":"A-A-1"})",
       "failed to deserialize parameters: missing field `id`"},
      {"delete_article", &launch_delete_article, R"({"id":1.5})",
       "failed to deserialize parameters: invalid type: floating point `1.5`, expected a string"},
      {"search_issues", &launch_search_issues, R"({"top":4294967296})",
       "failed to deserialize parameters: invalid value: integer `4294967296`, expected u32"},
      {"update_issue", &launch_update_issue, R"({"summary":"s"})",
       "failed to deserialize parameters: missing field `issue_id`"},
      {"delete_issue", &launch_delete_issue, std::nullopt,
       "failed to deserialize parameters: missing field `issue_id`"},
      {"apply_command", &launch_apply_command, R"({"issue_id":"A-1"})",
       "failed to deserialize parameters: missing field `command`"},
      {"get_issue_activities", &launch_get_issue_activities, R"({"issue_id":"A-1","limit":"5"})",
       R"(failed to deserialize parameters: invalid type: string "5", expected u32)"},
      {"list_comments", &launch_list_comments, std::nullopt,
       "failed to deserialize parameters: missing field `issue_id`"},
      {"add_comment", &launch_add_comment, R"({"issue_id":"A-1"})",
       "failed to deserialize parameters: missing field `text`"},
      {"list_work_items", &launch_list_work_items, std::nullopt,
       "failed to deserialize parameters: missing field `issue_id`"},
      {"delete_work_item", &launch_delete_work_item, R"({"issue_id":"A-1"})",
       "failed to deserialize parameters: missing field `work_item_id`"},
      {"list_articles", &launch_list_articles, R"({"query":{}})",
       "failed to deserialize parameters: invalid type: map, expected a string"},
      {"create_article", &launch_create_article, R"({"project_short_name":"P"})",
       "failed to deserialize parameters: missing field `summary`"},
      {"update_article", &launch_update_article, std::nullopt,
       "failed to deserialize parameters: missing field `id`"},
      {"list_sprints", &launch_list_sprints, std::nullopt,
       "failed to deserialize parameters: missing field `board_name`"},
      {"set_issue_sprint", &launch_set_issue_sprint, R"({"issue_id":"A-1","board_name":"B"})",
       "failed to deserialize parameters: missing field `sprint_name`"},
      {"list_users", &launch_list_users, R"({"top":true})",
       "failed to deserialize parameters: invalid type: boolean `true`, expected u32"},
      {"get_user", &launch_get_user, R"({"Login":"x"})",
       "failed to deserialize parameters: missing field `login`"},
  };
  // One io_context serves every case; run_task runs each launcher to completion on it in turn.
  asio::io_context io;
  for (const Case& c : cases) {
    // get_issue appears twice, so the trace alone does not tell its two cases apart.
    SCOPED_TRACE(c.tool);
    const CallResult result =
        test_support::run_task(io, c.launcher(context_with(server, c.arguments)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, -32602);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_FALSE(result.error().data.has_value());
  }
}

// The shared readers move the arguments out of the context, so a second read of the same context
// would find nothing. The context is rebuilt before each read.
TEST(SharedReaders, TakeTheArgumentsOutOfTheContext) {
  const TrackerServer server(nullptr, ToolCatalogue{});
  ToolCallContext context = context_with(server, R"({"short_name":"PROJ","x":1})");
  auto project = read_project_ref_args(context);
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->short_name, "PROJ");
  // The extra member "x" did not cause an error, and the arguments slot is now empty after the
  // read.
  EXPECT_FALSE(context.arguments.has_value());

  context = context_with(server, R"({"issue_id":"A-1"})");
  auto issue = read_issue_id_args(context);
  ASSERT_TRUE(issue.has_value());
  EXPECT_EQ(issue->issue_id, "A-1");

  // With no arguments at all, the article reader still gives the launchers' -32602 error naming
  // `id`.
  context = context_with(server, std::nullopt);
  auto article = read_article_id_args(context);
  ASSERT_FALSE(article.has_value());
  EXPECT_EQ(article.error().code, -32602);
  EXPECT_EQ(article.error().message, "failed to deserialize parameters: missing field `id`");
}

// What the test body saw, and how often it ran.
std::string seen;
// Globals let the plain-function bodies report back; body_runs is reset before use, and seen is
// overwritten on each run.
int body_runs = 0;

asio::awaitable<ToolOutcome> echo_body(tools::work_items::AddWorkItemArgs args,
                                       const tallis::TrackerClient& client) {
  ++body_runs;
  // The expectation below shows that the client's base_url has dropped the trailing "//" from its
  // constructor argument.
  seen = args.issue_id + " " + std::to_string(args.minutes) + " " + args.description + " " +
         client.base_url();
  co_return std::string("{\n  \"ok\": true\n}");
}

// Stands for a body that rejects what the launcher accepted; its -32603 error should reach the
// caller unchanged.
asio::awaitable<ToolOutcome> failing_body(tools::work_items::AddWorkItemArgs,
                                          const tallis::TrackerClient&) {
  ++body_runs;
  co_return std::unexpected(ProtocolError{-32603, "minutes must be positive", {}});
}

// launch_with is lazy: building the awaitable runs nothing, and parsing plus the body happen only
// when the awaitable is driven.
TEST(LaunchWith, StartsTheBodyOnlyWhenAwaitedAndAdaptsItsOutcome) {
  asio::io_context io;
  const TrackerServer server(
      std::make_shared<const tallis::TrackerClient>(io.get_executor(), "http://127.0.0.1:9//", "t"),
      ToolCatalogue{});
  body_runs = 0;
  // The JSON members are given out of declaration order, and issue_id carries spaces, to show that
  // order does not matter and no trimming happens.
  asio::awaitable<CallResult> pending = launch_with<tools::work_items::AddWorkItemArgs>(
      context_with(server, R"({"description":"d","minutes":30,"issue_id":" A-1 "})"), &echo_body);
  EXPECT_EQ(body_runs, 0);
  const CallResult result = test_support::run_task(io, std::move(pending));
  EXPECT_EQ(body_runs, 1);
  EXPECT_EQ(seen, " A-1  30 d http://127.0.0.1:9");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "{\n  \"ok\": true\n}");

  const CallResult failed = test_support::run_task(
      io, launch_with<tools::work_items::AddWorkItemArgs>(
              context_with(server, R"({"description":"d","minutes":0,"issue_id":"A-1"})"),
              &failing_body));
  // A value of 0 minutes fits u32, so parsing passes and the body runs; the rejection comes from
  // the body itself.
  EXPECT_EQ(body_runs, 2);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, -32603);
  EXPECT_EQ(failed.error().message, "minutes must be positive");

  // issue_id and description are also absent, yet the error names the wrongly typed "minutes". In
  // this case the type mismatch is reported ahead of the missing fields.
  const CallResult misfit =
      test_support::run_task(io, launch_with<tools::work_items::AddWorkItemArgs>(
                                     context_with(server, R"({"minutes":"30"})"), &echo_body));
  // The count stays at 2 because a misfit never starts the body.
  EXPECT_EQ(body_runs, 2);
  ASSERT_FALSE(misfit.has_value());
  EXPECT_EQ(misfit.error().message,
            R"(failed to deserialize parameters: invalid type: string "30", expected u32)");
}

}  // namespace
}  // namespace corvane

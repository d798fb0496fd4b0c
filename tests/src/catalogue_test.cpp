// The tool catalogue: the listed tools against the golden file, look-ups, name checks and their
// log events, and the launchers the rows make.
#include "src/catalogue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/log/install.hpp"
#include "src/tools/agile.hpp"
#include "src/tools/articles.hpp"
#include "src/tools/comments.hpp"
#include "src/tools/issues.hpp"
#include "src/tools/projects.hpp"
#include "src/tools/users.hpp"
#include "src/tools/work_items.hpp"
#include "tallis/client.hpp"
#include "tests/src/golden.hpp"
#include "tests/support/fake_tracker.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/uninstall_log.hpp"

namespace corvane {
namespace {

using namespace tools;  // issues::, comments:: and the other areas

// The golden file holds the pretty form plus a trailing newline. The test checks both directions,
// so neither a whitespace change in the file nor a byte change in the listing can pass alone.
TEST(ToolsList, MatchesTheGoldenFile) {
  const ToolCatalogue catalogue = build_tool_catalogue();
  // list_result gives the whole tools/list result as compact JSON text.
  const std::string compact = catalogue.list_result();

  // The golden file is the pretty form of the result; its compact form must be the very bytes
  // listed, and the listed bytes must read back to the file.
  const std::string golden = corvane_test::read_golden("tools_list.json");
  // A golden file that does not parse stops the test here, since nothing after it could be
  // compared.
  auto golden_value = platform::json::parse(golden);
  ASSERT_TRUE(golden_value.has_value()) << golden_value.error().message;
  // Compacting the golden value must give the listed bytes exactly, key order included.
  EXPECT_EQ(compact, platform::json::to_compact(*golden_value));
  auto listed_value = platform::json::parse(compact);
  ASSERT_TRUE(listed_value.has_value()) << listed_value.error().message;
  // Reading the listing back and printing it pretty, plus the newline the file ends with, must
  // reproduce the file byte for byte.
  EXPECT_EQ(platform::json::to_pretty(*listed_value) + "\n", golden);
}

// find matches the whole name byte for byte: no case folding, no trimming, no prefix or near
// match, and the empty name finds nothing.
TEST(ToolCatalogue, FindsExactNamesOnly) {
  const ToolCatalogue catalogue = build_tool_catalogue();
  // Thirty tools, the same count as the routing table below.
  EXPECT_EQ(catalogue.tools().size(), 30u);
  ASSERT_NE(catalogue.find("get_user"), nullptr);
  EXPECT_EQ(catalogue.find("get_user")->description, "Get a single user by login.");
  const std::string_view missing[] = {"GET_ISSUE",    "Get_issue", "get_issue ", " get_issue",
                                      "getIssue",     "",          "get_issu",   "get_issues",
                                      "Get_user",     "get_user ", " get_user",  "get_use",
                                      "list_project", "zzz"};
  for (std::string_view name : missing) {
    SCOPED_TRACE(name);
    EXPECT_EQ(catalogue.find(name), nullptr);
  }
}

// Each launcher is an instantiation of launch_tool for one record and one body, so comparing
// function pointers proves that a name reads the right record and runs the right body.
TEST(ToolCatalogue, RoutesEachToolToTheLauncherOfItsRecordAndBody) {
  const ToolCatalogue catalogue = build_tool_catalogue();
  struct Case {
    std::string_view name;
    // Compared by address: the same record with another body is a different instantiation and so a
    // different pointer.
    Launcher launcher;
  };
  const Case cases[] = {
      {"search_issues", &launch_tool<issues::SearchIssuesArgs, &issues::search_issues>},
      {"get_issue", &launch_tool<issues::GetIssueArgs, &issues::get_issue>},
      {"create_issue", &launch_tool<issues::CreateIssueArgs, &issues::create_issue>},
      {"update_issue", &launch_tool<issues::UpdateIssueArgs, &issues::update_issue>},
      {"delete_issue", &launch_tool<issues::DeleteIssueArgs, &issues::delete_issue>},
      {"apply_command", &launch_tool<issues::ApplyCommandArgs, &issues::apply_command>},
      {"get_issue_activities", &launch_tool<issues::ActivitiesArgs, &issues::get_issue_activities>},
      {"list_issue_custom_fields",
       &launch_tool<issues::IssueIdArgs, &issues::list_issue_custom_fields>},
      {"list_issue_attachments",
       &launch_tool<issues::IssueIdArgs, &issues::list_issue_attachments>},
      {"list_link_types", &launch_tool<issues::NoArgs, &issues::list_link_types>},
      {"list_comments", &launch_tool<comments::ListCommentsArgs, &comments::list_comments>},
      {"add_comment", &launch_tool<comments::AddCommentArgs, &comments::add_comment>},
      {"list_work_items",
       &launch_tool<work_items::ListWorkItemsArgs, &work_items::list_work_items>},
      {"add_work_item", &launch_tool<work_items::AddWorkItemArgs, &work_items::add_work_item>},
      {"delete_work_item",
       &launch_tool<work_items::DeleteWorkItemArgs, &work_items::delete_work_item>},
      {"list_projects", &launch_tool<projects::NoArgs, &projects::list_projects>},
      {"get_project", &launch_tool<projects::ProjectRefArgs, &projects::get_project>},
      {"list_project_states",
       &launch_tool<projects::ProjectRefArgs, &projects::list_project_states>},
      {"list_project_vcs_processors",
       &launch_tool<projects::ProjectRefArgs, &projects::list_project_vcs_processors>},
      {"list_articles", &launch_tool<articles::ListArticlesArgs, &articles::list_articles>},
      {"get_article", &launch_tool<articles::ArticleIdArgs, &articles::get_article>},
      {"create_article", &launch_tool<articles::CreateArticleArgs, &articles::create_article>},
      {"update_article", &launch_tool<articles::UpdateArticleArgs, &articles::update_article>},
      {"delete_article", &launch_tool<articles::ArticleIdArgs, &articles::delete_article>},
      {"list_boards", &launch_tool<agile::NoArgs, &agile::list_boards>},
      {"list_sprints", &launch_tool<agile::ListSprintsArgs, &agile::list_sprints>},
      {"set_issue_sprint", &launch_tool<agile::SetSprintArgs, &agile::set_issue_sprint>},
      {"get_current_user", &launch_tool<users::NoArgs, &users::get_current_user>},
      {"list_users", &launch_tool<users::ListUsersArgs, &users::list_users>},
      {"get_user", &launch_tool<users::GetUserArgs, &users::get_user>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tool* tool = catalogue.find(c.name);
    // ASSERT stops this case before a null pointer would be read, and the trace names the missing
    // tool.
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->name, c.name);
    EXPECT_EQ(tool->launcher, c.launcher);
  }
}

// input_schema_for<R> hands back a reference to one string per record type, so repeated calls and
// calls from other threads see the same address.
TEST(InputSchemaFor, IsMadeOncePerRecordAndSharedByEveryThread) {
  const std::string& first = input_schema_for<issues::GetIssueArgs>();
  EXPECT_EQ(
      first,
      R"({"type":"object","properties":{"issue_id":{"type":"string","description":"Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID."}},"required":["issue_id"],"title":"GetIssueArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})");
  // The same address on a second call shows the text is not built again.
  EXPECT_EQ(&input_schema_for<issues::GetIssueArgs>(), &first);
  const std::string* elsewhere = nullptr;
  // The thread is joined before elsewhere is read, so the read needs no lock.
  std::thread([&] { elsewhere = &input_schema_for<issues::GetIssueArgs>(); }).join();
  EXPECT_EQ(elsewhere, &first);

  // The four records named NoArgs are four types, each with a schema of its own.
  const std::string* no_args[] = {
      &input_schema_for<issues::NoArgs>(), &input_schema_for<projects::NoArgs>(),
      &input_schema_for<agile::NoArgs>(), &input_schema_for<users::NoArgs>()};
  // Equal text, yet four distinct addresses: the schema storage is kept per type, not per title.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(
        *no_args[i],
        R"({"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})");
    for (std::size_t j = i + 1; j < 4; ++j)
      EXPECT_NE(no_args[i], no_args[j]);
  }
}

// Tools hold a view of their record's schema rather than a copy. A catalogue built on another
// thread points at the very same bytes, and two tools that take IssueIdArgs share one text.
TEST(ToolCatalogue, HoldsTheOneSchemaOfEachRecord) {
  const ToolCatalogue first = build_tool_catalogue();
  std::optional<ToolCatalogue> other;
  // other is filled on the thread and read only after the join.
  std::thread([&] { other = build_tool_catalogue(); }).join();
  for (const Tool& tool : first.tools()) {
    SCOPED_TRACE(tool.name);
    ASSERT_NE(other->find(tool.name), nullptr);
    // Comparing data() pointers checks that the storage is the same, which equal contents alone
    // would not show.
    EXPECT_EQ(other->find(tool.name)->input_schema.data(), tool.input_schema.data());
  }
  // Tools that take the same record share its schema.
  EXPECT_EQ(first.find("list_issue_custom_fields")->input_schema.data(),
            input_schema_for<issues::IssueIdArgs>().data());
  EXPECT_EQ(first.find("list_issue_attachments")->input_schema.data(),
            input_schema_for<issues::IssueIdArgs>().data());
}

// check_tool_name returns every warning that applies. Spaces come before commas, and commas before
// the invalid-character list. The allowed-character line follows that list, and at the edges the
// dash warning comes before the dot warning.
TEST(CheckToolName, WarnsAboutEachRule) {
  struct Case {
    std::string name;
    std::vector<std::string> warnings;
  };
  // Follows each invalid-characters warning in the expected lists.
  const std::string allowed =
      "Allowed characters are: A-Z, a-z, 0-9, underscore (_), dash (-), and dot (.)";
  // 128 bytes pass and 129 fail, and 129 spaces give only the length warning, so an overlong name
  // is not checked further. Invalid characters are listed once each, ordered by byte value: "/"
  // (0x2F) precedes the two-byte "ü" (0xC3 0xBC), which occurs twice but is listed once.
  const Case cases[] = {
      {"list_project_vcs_processors", {}},
      {"Tool-1.v2_x", {}},
      {"", {"Tool name cannot be empty"}},
      {std::string(128, 'a'), {}},
      {std::string(129, 'a'),
       {"Tool name exceeds maximum length of 128 characters (current: 129)"}},
      {std::string(129, ' '),
       {"Tool name exceeds maximum length of 128 characters (current: 129)"}},
      {"a b,c",
       {"Tool name contains spaces, which may cause parsing issues",
        "Tool name contains commas, which may cause parsing issues",
        R"(Tool name contains invalid characters: " ", ",")", allowed}},
      {"-tool",
       {"Tool name starts or ends with a dash, which may cause parsing issues in some contexts"}},
      {"tool.",
       {"Tool name starts or ends with a dot, which may cause parsing issues in some contexts"}},
      {".tool-",
       {"Tool name starts or ends with a dash, which may cause parsing issues in some contexts",
        "Tool name starts or ends with a dot, which may cause parsing issues in some contexts"}},
      {"t\xC3\xBCl/t\xC3\xBC",
       {"Tool name contains invalid characters: \"/\", \"\xC3\xBC\"", allowed}},
      // Bytes that are not UTF-8 are each a character of their own, an encoded surrogate too.
      {"a\xED\xA0\x80\xE2\x82",
       {"Tool name contains invalid characters: \"\x80\", \"\x82\", \"\xA0\", \"\xE2\", "
        "\"\xED\"",
        allowed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole vector is compared, so both the order and the count of warnings matter.
    EXPECT_EQ(check_tool_name(c.name), c.warnings);
  }
}

// Captures every log line with a fixed clock, without colour.
class CapturedLog {
 public:
  // Sets up a logger that keeps every line: the trace filter lets all levels through, colour is
  // off so no escape codes enter the text, and the clock always gives a default Timestamp, which
  // prints as 1970-01-01T00:00:00.000000Z in the expected lines.
  CapturedLog() {
    platform::log::Config setup;
    setup.filter = *platform::log::Filter::parse("trace");
    setup.colour = false;
    // The sink may be called from any thread that logs, so lines are appended under the mutex;
    // each call stores one line with its trailing newline.
    setup.sink = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
    setup.clock = [] {
      return std::optional<platform::log::Timestamp>(platform::log::Timestamp{});
    };
    // Records whether install succeeded; tests assert it before relying on the captured lines.
    installed_ = platform::log::install(std::move(setup)).has_value();
  }
  // Uninstalling here keeps later tests from logging into the sink of a destroyed object.
  ~CapturedLog() { test_support::uninstall_log(); }
  [[nodiscard]] bool installed() const { return installed_; }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Hands back the lines so far and empties the store, so each take shows only what was logged
    // since the previous one.
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool installed_ = false;
};

// Two bodies with different results give two distinct launch_tool instantiations, which lets a
// test tell which row of a duplicate name was kept.
asio::awaitable<ToolResult> no_body(issues::NoArgs, const tallis::TrackerClient&) {
  co_return platform::mcp::CallToolResult{"none"};
}
asio::awaitable<ToolResult> other_body(issues::NoArgs, const tallis::TrackerClient&) {
  co_return platform::mcp::CallToolResult{"other"};
}

// The built-in catalogue logs nothing because all its names pass. A catalogue with a bad name logs
// the warnings at WARN under the tool_registry target, one sink line per text line, and still
// registers the tool.
TEST(ToolCatalogue, LogsNameWarningsAndRegistersAnyway) {
  CapturedLog log;
  ASSERT_TRUE(log.installed());
  EXPECT_EQ(build_tool_catalogue().tools().size(), 30u);
  EXPECT_EQ(log.take(), std::vector<std::string>{});

  // The rows are added in this order, and the third has the same name as the first.
  const ToolCatalogue catalogue({tool<issues::NoArgs, &no_body>("get_issue", "d"),
                                 tool<issues::NoArgs, &no_body>("get issue,", "d"),
                                 tool<issues::NoArgs, &other_body>("get_issue", "other")});
  // Every captured line starts with the zero clock, the level and the target.
  const std::string head = "1970-01-01T00:00:00.000000Z  WARN mcp::handler::tool_registry: ";
  // Only the bad name produces warnings; the duplicate get_issue adds none.
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                head + "Tool name validation warning for \"get issue,\":\n",
                head + "  - Tool name contains spaces, which may cause parsing issues\n",
                head + "  - Tool name contains commas, which may cause parsing issues\n",
                head + "  - Tool name contains invalid characters: \" \", \",\"\n",
                head + "  - Allowed characters are: A-Z, a-z, 0-9, underscore (_), dash (-), and "
                       "dot (.)\n",
                head + "Tool registration will proceed, but this may cause compatibility issues.\n",
                head + "Consider updating the tool name to conform to the MCP tool naming "
                       "standard.\n",
                head + "See SEP: Specify Format for Tool Names "
                       "(https://github.com/modelcontextprotocol/modelcontextprotocol/issues/986) "
                       "for more details.\n",
            }));
  // The name with warnings is registered; the later row of an equal name replaced the earlier.
  ASSERT_EQ(catalogue.tools().size(), 2u);
  ASSERT_NE(catalogue.find("get issue,"), nullptr);
  ASSERT_NE(catalogue.find("get_issue"), nullptr);
  // Of the two get_issue rows the later one is kept, both its description and its launcher.
  EXPECT_EQ(catalogue.find("get_issue")->description, "other");
  EXPECT_EQ(catalogue.find("get_issue")->launcher, (&launch_tool<issues::NoArgs, &other_body>));
}

// Tools are ordered by the bytes of their names, whatever the row order: "a" < "a_b" < "b",
// because a prefix sorts first and '_' (0x5F) is below 'b'.
TEST(ToolCatalogue, ListsItsToolsSortedBytewise) {
  const std::string no_args =
      R"({"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})";
  const ToolCatalogue catalogue({tool<issues::NoArgs, &no_body>("b", "B"),
                                 tool<issues::NoArgs, &no_body>("a_b", "a \"b\"\nc"),
                                 tool<issues::NoArgs, &no_body>("a", "A")});
  std::string names;
  for (const Tool& tool : catalogue.tools())
    names += std::string(tool.name) + " ";
  EXPECT_EQ(names, "a a_b b ");
  // The description is JSON-escaped in the listing, its quote and its newline written as \" and
  // \n.
  EXPECT_EQ(catalogue.list_result(),
            R"({"tools":[{"name":"a","description":"A","inputSchema":)" + no_args +
                R"(},{"name":"a_b","description":"a \"b\"\nc","inputSchema":)" + no_args +
                R"(},{"name":"b","description":"B","inputSchema":)" + no_args + "}]}");
  // A default-built catalogue lists an empty array and finds nothing.
  EXPECT_EQ(ToolCatalogue().list_result(), R"({"tools":[]})");
  EXPECT_EQ(ToolCatalogue().find("a"), nullptr);
}

// A tracker that must not be asked anything, and a client for it.
struct Untouched {
  // Members are built in declaration order, so the tracker exists before the client reads its
  // base_url.
  asio::io_context io;
  test_support::FakeTracker tracker;
  // The client points at the fake tracker with token "t"; an empty requests() afterwards proves
  // that no call reached it.
  tallis::TrackerClient client{io.get_executor(), tracker.base_url(), "t"};
};

// nullopt models a call with no arguments member; the given texts are expected to parse.
std::optional<platform::json::Value> arguments(std::optional<std::string_view> json) {
  if (!json) return std::nullopt;
  return *platform::json::parse(*json);
}

// Each launcher answers arguments that do not fit with error -32602, the JSON-RPC invalid-params
// code. The message is the reader's text after "failed to deserialize parameters: ", no data is
// attached, and the body never runs.
TEST(Launchers, AnswerArgumentsThatDoNotFitAtOnce) {
  struct Case {
    std::string_view tool;
    std::optional<std::string_view> arguments;
    std::string_view message;
  };
  const Case cases[] = {
      {"get_issue", std::nullopt, "failed to deserialize parameters: missing field `issue_id`"},
      {"get_issue", R"({"issue_id":42})",
       "failed to deserialize parameters: invalid type: integer `42`, expected a string"},
      {"create_issue", "null",
       "failed to deserialize parameters: missing field `project_short_name`"},
      {"add_work_item", R"({"issue_id":"A-1","minutes":-1})",
       "failed to deserialize parameters: invalid value: integer `-1`, expected u32"},
      {"list_issue_attachments", R"({"issue":"A-1"})",
       "failed to deserialize parameters: missing field `issue_id`"},
      {"list_issue_custom_fields", R"({"issue_id":true})",
       "failed to deserialize parameters: invalid type: boolean `true`, expected a string"},
      {"get_project", "{}", "failed to deserialize parameters: missing field `short_name`"},
      {"list_project_states", R"({"short_name":null})",
       "failed to deserialize parameters: invalid type: null, expected a string"},
      {"list_project_vcs_processors", R"({"short_name":[]})",
       "failed to deserialize parameters: invalid type: sequence, expected a string"},
      {"get_article", R"({"article_id":"A-A-1"})",
       "failed to deserialize parameters: missing field `id`"},
      {"delete_article", R"({"id":1.5})",
       "failed to deserialize parameters: invalid type: floating point `1.5`, expected a string"},
      {"search_issues", R"({"top":4294967296})",
       "failed to deserialize parameters: invalid value: integer `4294967296`, expected u32"},
      {"update_issue", R"({"summary":"s"})",
       "failed to deserialize parameters: missing field `issue_id`"},
      {"delete_issue", std::nullopt, "failed to deserialize parameters: missing field `issue_id`"},
      {"apply_command", R"({"issue_id":"A-1"})",
       "failed to deserialize parameters: missing field `command`"},
      {"get_issue_activities", R"({"issue_id":"A-1","limit":"5"})",
       R"(failed to deserialize parameters: invalid type: string "5", expected u32)"},
      {"list_comments", std::nullopt, "failed to deserialize parameters: missing field `issue_id`"},
      {"add_comment", R"({"issue_id":"A-1"})",
       "failed to deserialize parameters: missing field `text`"},
      {"list_work_items", std::nullopt,
       "failed to deserialize parameters: missing field `issue_id`"},
      {"delete_work_item", R"({"issue_id":"A-1"})",
       "failed to deserialize parameters: missing field `work_item_id`"},
      {"list_articles", R"({"query":{}})",
       "failed to deserialize parameters: invalid type: map, expected a string"},
      {"create_article", R"({"project_short_name":"P"})",
       "failed to deserialize parameters: missing field `summary`"},
      {"update_article", std::nullopt, "failed to deserialize parameters: missing field `id`"},
      {"list_sprints", std::nullopt,
       "failed to deserialize parameters: missing field `board_name`"},
      {"set_issue_sprint", R"({"issue_id":"A-1","board_name":"B"})",
       "failed to deserialize parameters: missing field `sprint_name`"},
      {"list_users", R"({"top":true})",
       "failed to deserialize parameters: invalid type: boolean `true`, expected u32"},
      {"get_user", R"({"Login":"x"})", "failed to deserialize parameters: missing field `login`"},
  };
  const ToolCatalogue catalogue = build_tool_catalogue();
  Untouched u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const Tool* tool = catalogue.find(c.tool);
    ASSERT_NE(tool, nullptr);
    const ToolResult result = test_support::run_task(
        u.io, tool->launcher(ToolCallContext{arguments(c.arguments), u.client}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, -32602);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_FALSE(result.error().data.has_value());
  }
  // Checked once after all 27 cases: none of the misfits reached the tracker.
  EXPECT_TRUE(u.tracker.requests().empty());
}

// What the test body saw, and how often it ran.
std::string seen;
// These are globals because a body is passed as a template argument and so cannot capture test
// state; the launch test resets body_runs before counting.
int body_runs = 0;

// Records the record's fields and the client's base URL, so the test can see exactly what reached
// the body.
asio::awaitable<ToolResult> echo_body(work_items::AddWorkItemArgs args,
                                      const tallis::TrackerClient& client) {
  ++body_runs;
  seen = args.issue_id + " " + std::to_string(args.minutes) + " " + args.description + " " +
         client.base_url();
  // This text should reach the caller unchanged as the result.
  co_return platform::mcp::CallToolResult{"{\n  \"ok\": true\n}"};
}

asio::awaitable<ToolResult> failing_body(work_items::AddWorkItemArgs,
                                         const tallis::TrackerClient&) {
  ++body_runs;
  // The body's own error is passed on with code -32603 and its message intact, not rewritten as an
  // invalid-params error.
  co_return std::unexpected(ProtocolError{-32603, "minutes must be positive", {}});
}

// launch_tool returns a lazy coroutine: reading the arguments and running the body happen only
// when it is run, and a misfit ends the call before the body.
TEST(LaunchTool, StartsTheBodyOnlyWhenAwaitedAndPassesItsResultOn) {
  asio::io_context io;
  const tallis::TrackerClient client(io.get_executor(), "http://127.0.0.1:9//", "t");
  body_runs = 0;
  asio::awaitable<ToolResult> pending = launch_tool<work_items::AddWorkItemArgs, &echo_body>(
      ToolCallContext{arguments(R"({"description":"d","minutes":30,"issue_id":" A-1 "})"), client});
  // Nothing has run yet because the awaitable has not been started.
  EXPECT_EQ(body_runs, 0);
  const ToolResult result = test_support::run_task(io, std::move(pending));
  EXPECT_EQ(body_runs, 1);
  EXPECT_EQ(seen, " A-1  30 d http://127.0.0.1:9");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "{\n  \"ok\": true\n}");

  const ToolResult failed = test_support::run_task(
      io, launch_tool<work_items::AddWorkItemArgs, &failing_body>(ToolCallContext{
              arguments(R"({"description":"d","minutes":0,"issue_id":"A-1"})"), client}));
  // minutes 0 fits u32, so the body runs and produces its own error.
  EXPECT_EQ(body_runs, 2);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, -32603);
  EXPECT_EQ(failed.error().message, "minutes must be positive");

  const ToolResult misfit =
      test_support::run_task(io, launch_tool<work_items::AddWorkItemArgs, &echo_body>(
                                     ToolCallContext{arguments(R"({"minutes":"30"})"), client}));
  // Still two: the string "30" fails the read, so echo_body is never entered.
  EXPECT_EQ(body_runs, 2);
  ASSERT_FALSE(misfit.has_value());
  EXPECT_EQ(misfit.error().message,
            R"(failed to deserialize parameters: invalid type: string "30", expected u32)");
}

}  // namespace
}  // namespace corvane

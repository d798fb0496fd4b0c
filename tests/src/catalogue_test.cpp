// The tool catalogue: the listed tools against the golden file, look-ups, name checks and their
// log events, and schema sharing between builds.
#include "src/catalogue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/log/install.hpp"

namespace corvane {
namespace {

std::string read_golden(std::string_view name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolsList, MatchesTheGoldenFile) {
  const ToolCatalogue catalogue = build_tool_catalogue();
  const std::vector<Tool> tools = listed_tools(catalogue);
  const std::string compact = list_tools_result(tools).text;

  // The golden file is the pretty form of the result; its compact form must be the very bytes
  // listed, and the listed bytes must read back to the file.
  const std::string golden = read_golden("tools_list.json");
  auto golden_value = platform::json::parse(golden);
  ASSERT_TRUE(golden_value.has_value()) << golden_value.error().message;
  EXPECT_EQ(compact, platform::json::to_compact(*golden_value));
  auto listed_value = platform::json::parse(compact);
  ASSERT_TRUE(listed_value.has_value()) << listed_value.error().message;
  EXPECT_EQ(platform::json::to_pretty(*listed_value) + "\n", golden);
}

TEST(ToolCatalogue, FindsExactNamesOnly) {
  const ToolCatalogue catalogue = build_tool_catalogue();
  EXPECT_EQ(catalogue.routes.size(), 30u);
  EXPECT_TRUE(catalogue.disabled.empty());
  const std::string_view found[] = {"search_issues",
                                    "get_issue",
                                    "create_issue",
                                    "update_issue",
                                    "delete_issue",
                                    "apply_command",
                                    "get_issue_activities",
                                    "list_issue_custom_fields",
                                    "list_issue_attachments",
                                    "list_link_types",
                                    "list_comments",
                                    "add_comment",
                                    "list_work_items",
                                    "add_work_item",
                                    "delete_work_item",
                                    "list_projects",
                                    "get_project",
                                    "list_project_states",
                                    "list_project_vcs_processors",
                                    "list_articles",
                                    "get_article",
                                    "create_article",
                                    "update_article",
                                    "delete_article",
                                    "list_boards",
                                    "list_sprints",
                                    "set_issue_sprint",
                                    "get_current_user",
                                    "list_users",
                                    "get_user"};
  for (std::string_view name : found) {
    SCOPED_TRACE(name);
    const ToolRoute* route = find_route(catalogue, name);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->tool.name, name);
    EXPECT_NE(route->launcher, nullptr);
  }
  const std::string_view missing[] = {"GET_ISSUE", "Get_issue", "get_issue ", " get_issue",
                                      "getIssue",  "",          "get_issu",   "get_issues"};
  for (std::string_view name : missing) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_route(catalogue, name), nullptr);
  }
}

TEST(ToolCatalogue, RoutesEachToolToItsOwnLauncher) {
  const ToolCatalogue catalogue = build_tool_catalogue();
  struct Case {
    std::string_view name;
    Launcher launcher;
  };
  const Case cases[] = {
      {"search_issues", &launch_search_issues},
      {"get_issue", &launch_get_issue},
      {"create_issue", &launch_create_issue},
      {"update_issue", &launch_update_issue},
      {"delete_issue", &launch_delete_issue},
      {"apply_command", &launch_apply_command},
      {"get_issue_activities", &launch_get_issue_activities},
      {"list_issue_custom_fields", &launch_list_issue_custom_fields},
      {"list_issue_attachments", &launch_list_issue_attachments},
      {"list_link_types", &launch_list_link_types},
      {"list_comments", &launch_list_comments},
      {"add_comment", &launch_add_comment},
      {"list_work_items", &launch_list_work_items},
      {"add_work_item", &launch_add_work_item},
      {"delete_work_item", &launch_delete_work_item},
      {"list_projects", &launch_list_projects},
      {"get_project", &launch_get_project},
      {"list_project_states", &launch_list_project_states},
      {"list_project_vcs_processors", &launch_list_project_vcs_processors},
      {"list_articles", &launch_list_articles},
      {"get_article", &launch_get_article},
      {"create_article", &launch_create_article},
      {"update_article", &launch_update_article},
      {"delete_article", &launch_delete_article},
      {"list_boards", &launch_list_boards},
      {"list_sprints", &launch_list_sprints},
      {"set_issue_sprint", &launch_set_issue_sprint},
      {"get_current_user", &launch_get_current_user},
      {"list_users", &launch_list_users},
      {"get_user", &launch_get_user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRoute* route = find_route(catalogue, c.name);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->launcher, c.launcher);
  }
}

TEST(ToolCatalogue, SharesSchemasWithinAThreadOnly) {
  const ToolCatalogue first = build_tool_catalogue();
  const ToolCatalogue second = build_tool_catalogue();
  ToolCatalogue other;
  std::thread([&] { other = build_tool_catalogue(); }).join();
  for (const auto& [name, route] : first.routes) {
    SCOPED_TRACE(name);
    const SharedSchema& schema = route.tool.input_schema;
    ASSERT_NE(second.routes.find(name), nullptr);
    ASSERT_NE(other.routes.find(name), nullptr);
    EXPECT_EQ(second.routes.find(name)->tool.input_schema, schema);
    const SharedSchema& elsewhere = other.routes.find(name)->tool.input_schema;
    EXPECT_NE(elsewhere, schema);
    EXPECT_EQ(elsewhere->value, schema->value);
    EXPECT_EQ(elsewhere->compact, schema->compact);
  }
}

TEST(CheckToolName, WarnsAboutEachRule) {
  struct Case {
    std::string name;
    std::vector<std::string> warnings;
  };
  const std::string allowed =
      "Allowed characters are: A-Z, a-z, 0-9, underscore (_), dash (-), and dot (.)";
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_tool_name(c.name), c.warnings);
  }
}

// Captures every log line with a fixed clock, without colour.
class CapturedLog {
 public:
  CapturedLog() {
    platform::log::Config setup;
    setup.filter = *platform::log::Filter::parse("trace");
    setup.colour = false;
    setup.sink = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
    setup.clock = [] {
      return std::optional<platform::log::Timestamp>(platform::log::Timestamp{});
    };
    installed_ = platform::log::install(std::move(setup)).has_value();
  }
  ~CapturedLog() { platform::log::uninstall_for_testing(); }
  [[nodiscard]] bool installed() const { return installed_; }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool installed_ = false;
};

TEST(RegisterTool, LogsNameWarningsAndRegistersAnyway) {
  CapturedLog log;
  ASSERT_TRUE(log.installed());
  ToolCatalogue catalogue = build_tool_catalogue();
  EXPECT_EQ(log.take(), std::vector<std::string>{});

  ASSERT_NE(catalogue.routes.find("get_issue"), nullptr);
  const SharedSchema schema = catalogue.routes.find("get_issue")->tool.input_schema;
  register_tool(catalogue,
                ToolRoute{Tool{"get issue,", "d", schema, std::nullopt}, &launch_get_issue});
  const std::string head = "1970-01-01T00:00:00.000000Z  WARN mcp::handler::tool_registry: ";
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
  ASSERT_NE(find_route(catalogue, "get issue,"), nullptr);
  EXPECT_EQ(catalogue.routes.size(), 31u);

  // An equal name replaces the earlier route.
  register_tool(catalogue,
                ToolRoute{Tool{"get_issue", "other", schema, std::nullopt}, &launch_get_user});
  EXPECT_EQ(log.take(), std::vector<std::string>{});
  EXPECT_EQ(catalogue.routes.size(), 31u);
  EXPECT_EQ(find_route(catalogue, "get_issue")->launcher, &launch_get_user);
  EXPECT_EQ(find_route(catalogue, "get_issue")->tool.description, "other");
}

TEST(ToolCatalogue, LeavesDisabledNamesOut) {
  ToolCatalogue catalogue = build_tool_catalogue();
  catalogue.disabled.insert("get_issue");
  EXPECT_EQ(find_route(catalogue, "get_issue"), nullptr);
  std::string names;
  for (const Tool& tool : listed_tools(catalogue)) {
    if (tool.name.starts_with("get_")) names += std::string(tool.name) + " ";
  }
  EXPECT_EQ(names, "get_article get_current_user get_issue_activities get_project get_user ");
}

TEST(AppendToolJson, WritesExecutionWhenPresent) {
  const SharedSchema schema = make_input_schema("NoArgs", {});
  struct Case {
    std::optional<TaskSupport> execution;
    std::string_view expected;
  };
  const Case cases[] = {
      {std::nullopt,
       R"({"name":"t\"1","description":"a\nb","inputSchema":{"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"}})"},
      {TaskSupport::optional,
       R"({"name":"t\"1","description":"a\nb","inputSchema":{"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"},"execution":{"taskSupport":"optional"}})"},
      {TaskSupport::required,
       R"({"name":"t\"1","description":"a\nb","inputSchema":{"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"},"execution":{"taskSupport":"required"}})"},
      {TaskSupport::forbidden,
       R"({"name":"t\"1","description":"a\nb","inputSchema":{"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"},"execution":{"taskSupport":"forbidden"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string out;
    append_tool_json(out, Tool{"t\"1", "a\nb", schema, c.execution});
    EXPECT_EQ(out, c.expected);
  }
  EXPECT_EQ(list_tools_result({}).text, R"({"tools":[]})");
}

}  // namespace
}  // namespace corvane

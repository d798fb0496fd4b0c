// src/catalogue.cpp - the 30 tools, their registration and listing.
#include "src/catalogue.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/json/writer.hpp"
#include "platform/log/log.hpp"
#include "src/tools/agile.hpp"
#include "src/tools/articles.hpp"
#include "src/tools/comments.hpp"
#include "src/tools/issues.hpp"
#include "src/tools/projects.hpp"
#include "src/tools/users.hpp"
#include "src/tools/work_items.hpp"

namespace corvane {

namespace {

// Outside `corvane`, so the default filter "corvane=info" keeps these events hidden.
constexpr std::string_view registry_target = "mcp::handler::tool_registry";

constexpr std::size_t max_tool_name_bytes = 128;

template <ArgumentRecord R>
ToolRoute route(std::string_view name, std::string_view description, Launcher launcher) {
  return ToolRoute{Tool{name, description, input_schema_for<R>(), std::nullopt}, launcher};
}

bool allowed_in_name(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Splits the next UTF-8 character off `rest`; a byte that starts no valid sequence is taken
// alone, so every byte of a malformed name is reported as it is.
std::string_view next_character(std::string_view& rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length > rest.size()) length = 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) {
      length = 1;
      break;
    }
  }
  std::string_view character = rest.substr(0, length);
  rest.remove_prefix(length);
  return character;
}

}  // namespace

std::vector<std::string> check_tool_name(std::string_view name) {
  // Every name this program registers fits, so that case is settled in one pass over the bytes.
  if (!name.empty() && name.size() <= max_tool_name_bytes && name.front() != '-' &&
      name.front() != '.' && name.back() != '-' && name.back() != '.' &&
      std::all_of(name.begin(), name.end(),
                  [](char c) { return allowed_in_name(static_cast<unsigned char>(c)); })) {
    return {};
  }
  if (name.empty()) return {"Tool name cannot be empty"};
  if (name.size() > max_tool_name_bytes) {
    return {"Tool name exceeds maximum length of 128 characters (current: " +
            std::to_string(name.size()) + ")"};
  }
  std::vector<std::string> warnings;
  if (name.find(' ') != std::string_view::npos) {
    warnings.emplace_back("Tool name contains spaces, which may cause parsing issues");
  }
  if (name.find(',') != std::string_view::npos) {
    warnings.emplace_back("Tool name contains commas, which may cause parsing issues");
  }
  if (name.front() == '-' || name.back() == '-') {
    warnings.emplace_back(
        "Tool name starts or ends with a dash, which may cause parsing issues in some contexts");
  }
  if (name.front() == '.' || name.back() == '.') {
    warnings.emplace_back(
        "Tool name starts or ends with a dot, which may cause parsing issues in some contexts");
  }
  std::set<std::string_view> invalid;
  for (std::string_view rest = name; !rest.empty();) {
    std::string_view character = next_character(rest);
    if (character.size() != 1 || !allowed_in_name(static_cast<unsigned char>(character[0]))) {
      invalid.insert(character);
    }
  }
  if (!invalid.empty()) {
    std::string text = "Tool name contains invalid characters: ";
    bool first = true;
    for (std::string_view character : invalid) {
      if (!first) text += ", ";
      first = false;
      text += '"';
      text += character;
      text += '"';
    }
    warnings.push_back(std::move(text));
    warnings.emplace_back(
        "Allowed characters are: A-Z, a-z, 0-9, underscore (_), dash (-), and dot (.)");
  }
  return warnings;
}

void register_tool(ToolCatalogue& catalogue, ToolRoute route) {
  std::vector<std::string> warnings = check_tool_name(route.tool.name);
  if (!warnings.empty()) {
    using platform::log::Level;
    std::string head = "Tool name validation warning for \"";
    head += route.tool.name;
    head += "\":";
    platform::log::emit(Level::warn, registry_target, head);
    for (const std::string& warning : warnings) {
      platform::log::emit(Level::warn, registry_target, "  - " + warning);
    }
    platform::log::emit(Level::warn, registry_target,
                        "Tool registration will proceed, but this may cause compatibility issues.");
    platform::log::emit(
        Level::warn, registry_target,
        "Consider updating the tool name to conform to the MCP tool naming standard.");
    platform::log::emit(Level::warn, registry_target,
                        "See SEP: Specify Format for Tool Names "
                        "(https://github.com/modelcontextprotocol/modelcontextprotocol/issues/986)"
                        " for more details.");
  }
  const std::string_view name = route.tool.name;
  catalogue.routes.insert_or_assign(name, std::move(route));
}

ToolCatalogue build_tool_catalogue() {
  namespace issues = tools::issues;
  namespace comments = tools::comments;
  namespace work_items = tools::work_items;
  namespace projects = tools::projects;
  namespace articles = tools::articles;
  namespace agile = tools::agile;
  namespace users = tools::users;
  ToolCatalogue catalogue;
  catalogue.routes.reserve(30);
  ToolRoute routes[] = {
      route<issues::SearchIssuesArgs>(
          "search_issues",
          "Search issues with a YouTrack query (e.g. `project: PROJ State: Open #Unresolved`). "
          "`top` limits the count, `skip` offsets for paging. Returns id, summary, custom fields, "
          "assignee, and sprints.",
          &launch_search_issues),
      route<issues::GetIssueArgs>(
          "get_issue",
          "Get a single issue by its readable ID (e.g. `PROJ-123`) or database ID, including "
          "description, custom fields, comments, work items, sprints, and links.",
          &launch_get_issue),
      route<issues::CreateIssueArgs>(
          "create_issue",
          "Create a new issue. Requires the project short name and a summary; description, issue "
          "type, and assignee are optional.",
          &launch_create_issue),
      route<issues::UpdateIssueArgs>("update_issue",
                                     "Update an existing issue's summary and/or description.",
                                     &launch_update_issue),
      route<issues::DeleteIssueArgs>("delete_issue", "Delete an issue by its ID.",
                                     &launch_delete_issue),
      route<issues::ApplyCommandArgs>(
          "apply_command",
          "Apply a YouTrack command to an issue (e.g. `State Fixed`, `Assignee me`, `tag "
          "regression`, `Priority Critical`). General-purpose way to change fields, tags, and "
          "links via the command language.",
          &launch_apply_command),
      route<issues::ActivitiesArgs>("get_issue_activities",
                                    "Get the change history (activity stream) of an issue.",
                                    &launch_get_issue_activities),
      route<issues::IssueIdArgs>("list_issue_custom_fields",
                                 "List the custom fields and their current values on an issue.",
                                 &launch_list_issue_custom_fields),
      route<issues::IssueIdArgs>("list_issue_attachments", "List the file attachments on an issue.",
                                 &launch_list_issue_attachments),
      route<issues::NoArgs>(
          "list_link_types",
          "List the issue link types configured on the instance (e.g. Relates, Depends on), "
          "including the command-language verbs.",
          &launch_list_link_types),
      route<comments::ListCommentsArgs>(
          "list_comments", "List comments on an issue, including author and timestamps.",
          &launch_list_comments),
      route<comments::AddCommentArgs>("add_comment", "Add a comment to an issue.",
                                      &launch_add_comment),
      route<work_items::ListWorkItemsArgs>("list_work_items",
                                           "List time-tracking work items logged against an issue.",
                                           &launch_list_work_items),
      route<work_items::AddWorkItemArgs>(
          "add_work_item",
          "Log a time-tracking work item against an issue. Requires the issue ID, a positive "
          "duration in minutes, and a description.",
          &launch_add_work_item),
      route<work_items::DeleteWorkItemArgs>("delete_work_item",
                                            "Delete a work item from an issue by its ID.",
                                            &launch_delete_work_item),
      route<projects::NoArgs>("list_projects",
                              "List all projects, including short name, name, description, "
                              "archived status, and leader.",
                              &launch_list_projects),
      route<projects::ProjectRefArgs>("get_project", "Get a single project by its short name.",
                                      &launch_get_project),
      route<projects::ProjectRefArgs>(
          "list_project_states", "List the valid State values for a project's State custom field.",
          &launch_list_project_states),
      route<projects::ProjectRefArgs>(
          "list_project_vcs_processors",
          "List the VCS integration processors configured on a project.",
          &launch_list_project_vcs_processors),
      route<articles::ListArticlesArgs>(
          "list_articles",
          "List knowledge base articles, optionally filtered by project short name and/or a "
          "search query.",
          &launch_list_articles),
      route<articles::ArticleIdArgs>(
          "get_article", "Get a single knowledge base article by ID, including its content.",
          &launch_get_article),
      route<articles::CreateArticleArgs>(
          "create_article",
          "Create a new knowledge base article. Requires the project short name and a summary; "
          "content and a parent article ID are optional.",
          &launch_create_article),
      route<articles::UpdateArticleArgs>("update_article",
                                         "Update an existing article's summary and/or content.",
                                         &launch_update_article),
      route<articles::ArticleIdArgs>("delete_article", "Delete a knowledge base article by ID.",
                                     &launch_delete_article),
      route<agile::NoArgs>("list_boards", "List agile boards (id and name).", &launch_list_boards),
      route<agile::ListSprintsArgs>("list_sprints",
                                    "List the sprints on an agile board by board name.",
                                    &launch_list_sprints),
      route<agile::SetSprintArgs>(
          "set_issue_sprint",
          "Assign an issue to a sprint on an agile board (both identified by name).",
          &launch_set_issue_sprint),
      route<users::NoArgs>("get_current_user", "Get the current authenticated user.",
                           &launch_get_current_user),
      route<users::ListUsersArgs>(
          "list_users",
          "List users, optionally filtered by a query string matching login, full name, or email.",
          &launch_list_users),
      route<users::GetUserArgs>("get_user", "Get a single user by login.", &launch_get_user),
  };
  for (ToolRoute& r : routes)
    register_tool(catalogue, std::move(r));
  return catalogue;
}

const ToolRoute* RouteTable::find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (entry.first.size() == name.size() && entry.first == name) return &entry.second;
  }
  return nullptr;
}

void RouteTable::insert_or_assign(std::string_view name, ToolRoute route) {
  for (Entry& entry : entries_) {
    if (entry.first.size() == name.size() && entry.first == name) {
      entry.second = std::move(route);
      return;
    }
  }
  entries_.emplace_back(name, std::move(route));
}

const ToolRoute* find_route(const ToolCatalogue& catalogue, std::string_view name) {
  if (catalogue.disabled.contains(name)) return nullptr;
  return catalogue.routes.find(name);
}

std::vector<Tool> listed_tools(const ToolCatalogue& catalogue) {
  std::vector<Tool> tools;
  tools.reserve(catalogue.routes.size());
  for (const auto& [name, route] : catalogue.routes) {
    if (!catalogue.disabled.contains(name)) tools.push_back(route.tool);
  }
  // std::string_view compares bytes as unsigned char, shorter prefix first.
  std::stable_sort(tools.begin(), tools.end(),
                   [](const Tool& a, const Tool& b) { return a.name < b.name; });
  return tools;
}

void append_tool_json(std::string& out, const Tool& tool) {
  out += "{\"name\":";
  platform::json::append_quoted(out, tool.name);
  out += ",\"description\":";
  platform::json::append_quoted(out, tool.description);
  out += ",\"inputSchema\":";
  out += tool.input_schema->compact;
  if (tool.execution) {
    out += ",\"execution\":{\"taskSupport\":";
    switch (*tool.execution) {
      case TaskSupport::forbidden:
        out += "\"forbidden\"";
        break;
      case TaskSupport::optional:
        out += "\"optional\"";
        break;
      case TaskSupport::required:
        out += "\"required\"";
        break;
    }
    out += '}';
  }
  out += '}';
}

platform::mcp::RawJson list_tools_result(std::span<const Tool> tools) {
  platform::mcp::RawJson result;
  result.text = "{\"tools\":[";
  bool first = true;
  for (const Tool& tool : tools) {
    if (!first) result.text += ',';
    first = false;
    append_tool_json(result.text, tool);
  }
  result.text += "]}";
  return result;
}

}  // namespace corvane

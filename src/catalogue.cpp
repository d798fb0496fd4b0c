// src/catalogue.cpp - the 30 tools, their registration and listing.
#include "src/catalogue.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/json/writer.hpp"
#include "platform/log/log.hpp"
#include "platform/mcp/message.hpp"
#include "platform/text/utf8.hpp"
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

// The limit is in bytes of the UTF-8 text, not in characters: a name of 43 three-byte characters
// is 129 bytes and fails it.
constexpr std::size_t max_tool_name_bytes = 128;

// Takes either a decoded code point or a byte widened through unsigned char; only ASCII letters,
// digits, dot, underscore and dash pass, so every byte of 0x80 or above fails.
bool allowed_in_name(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Splits the next UTF-8 character off `rest`; a byte that starts no well-formed sequence is taken
// alone, so every byte of a malformed name is reported as it is.
std::string_view next_character(std::string_view& rest) {
  // Decodes at offset 0 of `rest`, so each call looks only at the front of what is left.
  const platform::text::Decoded c = platform::text::decode_utf8(rest, 0);
  // A malformed lead byte still advances by one, so the loop in check_tool_name cannot stall on
  // bad input.
  const std::size_t length = c.valid ? c.size : 1;
  std::string_view character = rest.substr(0, length);
  rest.remove_prefix(length);
  return character;
}

}  // namespace

// Empty and over-long names get a single message and return at once; otherwise warnings are
// collected in a fixed order: spaces, commas, edge dash, edge dot, then invalid characters
// followed by the allowed set. For example, "-my tool," gives five warnings: spaces, commas, dash,
// invalid characters " " and ",", then the allowed-set line.
std::vector<std::string> check_tool_name(std::string_view name) {
  // Every name this program registers fits, so that case is settled in one pass over the bytes.
  if (!name.empty() && name.size() <= max_tool_name_bytes && name.front() != '-' &&
      name.front() != '.' && name.back() != '-' && name.back() != '.' &&
      std::all_of(name.begin(), name.end(),
                  [](char c) { return allowed_in_name(static_cast<unsigned char>(c)); })) {
    // A fitting name costs one scan and allocates nothing.
    return {};
  }
  // This is checked first because the checks below call front() and back(), which need a non-empty
  // name.
  if (name.empty()) return {"Tool name cannot be empty"};
  // The count shown is name.size(), in bytes, so "current: 130" can be fewer characters.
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
  // From here on, the name is known to be non-empty and at most 128 bytes.
  if (name.front() == '-' || name.back() == '-') {
    warnings.emplace_back(
        "Tool name starts or ends with a dash, which may cause parsing issues in some contexts");
  }
  if (name.front() == '.' || name.back() == '.') {
    warnings.emplace_back(
        "Tool name starts or ends with a dot, which may cause parsing issues in some contexts");
  }
  // The set removes duplicates and sorts bytewise, so "a b c" reports " " once, and " " (0x20)
  // comes before "," (0x2C).
  std::set<std::string_view> invalid;
  for (std::string_view rest = name; !rest.empty();) {
    std::string_view character = next_character(rest);
    // A well-formed multibyte character is never allowed and is reported whole. A malformed byte
    // is reported as that single byte.
    if (character.size() != 1 || !allowed_in_name(static_cast<unsigned char>(character[0]))) {
      invalid.insert(character);
    }
  }
  if (!invalid.empty()) {
    std::string text = "Tool name contains invalid characters: ";
    // The flag puts ", " between quoted characters but not before the first one.
    bool first = true;
    for (std::string_view character : invalid) {
      if (!first) text += ", ";
      first = false;
      text += '"';
      text += character;
      text += '"';
    }
    warnings.push_back(std::move(text));
    // The allowed-set line is added only when some character was rejected, and it always comes
    // right after the list.
    warnings.emplace_back(
        "Allowed characters are: A-Z, a-z, 0-9, underscore (_), dash (-), and dot (.)");
  }
  return warnings;
}

// Being a coroutine, it holds the error in its frame. The error is delivered on the first await,
// without waiting on any I/O.
asio::awaitable<ToolResult> ready(ProtocolError error) {
  co_return std::unexpected(std::move(error));
}

namespace {

// Nothing is logged for a fitting name. Otherwise it logs a header naming the tool, one indented
// line per warning, then three fixed closing lines, all at WARN under registry_target.
void log_name_warnings(std::string_view name) {
  std::vector<std::string> warnings = check_tool_name(name);
  if (warnings.empty()) return;
  using platform::log::Level;
  std::string head = "Tool name validation warning for \"";
  head += name;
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

// Copies the three fields of a Tool into its "tools/list" entry. The schema is passed as RawJson
// rather than as a plain string field.
platform::mcp::ListedTool listed(const Tool& tool) {
  return platform::mcp::ListedTool{tool.name, tool.description,
                                   platform::mcp::RawJson{tool.input_schema}};
}

}  // namespace

ToolCatalogue::ToolCatalogue() = default;

// Rows are logged, deduplicated by name, then sorted. The size of the list's compact JSON is then
// added up, so that list() and list_result() need no further measuring.
ToolCatalogue::ToolCatalogue(std::vector<Tool> rows) {
  tools_.reserve(rows.size());
  for (Tool& row : rows) {
    // Every row is logged, including one that later replaces an earlier row of the same name.
    log_name_warnings(row.name);
    // This is a linear scan per row, so building is quadratic in the row count.
    auto same = std::find_if(tools_.begin(), tools_.end(),
                             [&](const Tool& tool) { return tool.name == row.name; });
    // The replacing row takes the earlier row's slot; the sort below decides the final position
    // anyway.
    if (same != tools_.end()) {
      *same = std::move(row);
    } else {
      tools_.push_back(std::move(row));
    }
  }
  // std::string_view compares bytes as unsigned char, shorter prefix first.
  std::sort(tools_.begin(), tools_.end(),
            [](const Tool& a, const Tool& b) { return a.name < b.name; });
  // Each entry is written once into one small buffer to measure it, so that the whole list is
  // never kept.
  std::string entry;
  // The starting point is the size of an empty result, i.e. the wrapper with no entries.
  list_size_ = platform::mcp::compact_json(platform::mcp::ListToolsResult{}).size();
  for (const Tool& tool : tools_) {
    entry.clear();
    // The writer appends into `entry`, which was just cleared, so entry.size() is this tool's
    // entry alone.
    platform::json::Writer writer(entry);
    platform::json::write(writer, listed(tool));
    // One byte is added per entry, so 30 tools add 30 bytes. The total serves as
    // ListToolsResult::size and as the reservation in list_result.
    list_size_ += entry.size() + 1;  // and its comma
  }
}

// Builds a fresh result on every call, one entry per tool in sorted order. It carries the size
// stored at construction rather than measuring again.
platform::mcp::ListToolsResult ToolCatalogue::list() const {
  platform::mcp::ListToolsResult result;
  result.tools.reserve(tools_.size());
  for (const Tool& tool : tools_)
    result.tools.push_back(listed(tool));
  result.size = list_size_;
  return result;
}

std::string ToolCatalogue::list_result() const {
  std::string out;
  // Reserving list_size_ up front means the writer normally appends without growing the buffer.
  out.reserve(list_size_);
  platform::json::Writer writer(out);
  platform::json::write(writer, list());
  return out;
}

// This relies on tools_ being sorted by the same string_view operator< that the constructor used.
// Otherwise lower_bound could miss a present name.
const Tool* ToolCatalogue::find(std::string_view name) const {
  auto it = std::lower_bound(tools_.begin(), tools_.end(), name,
                             [](const Tool& tool, std::string_view n) { return tool.name < n; });
  // lower_bound gives the first name not less than `name`, so an exact match still has to be
  // checked: "get" would land on "get_article" and return null.
  if (it == tools_.end() || it->name != name) return nullptr;
  // The pointer points into tools_ and stays valid as long as this catalogue does.
  return &*it;
}

// Each tool<> call makes or reuses the static schema text of its record. All 30 names use only
// lowercase letters and underscores, so no naming warnings are logged.
ToolCatalogue build_tool_catalogue() {
  using namespace tools;  // issues::, comments:: and the other areas
  // The order here is registration order only; the constructor sorts by name.
  return ToolCatalogue({
      tool<issues::SearchIssuesArgs, &issues::search_issues>(
          "search_issues",
          "Search issues with a YouTrack query (e.g. `project: PROJ State: Open #Unresolved`). "
          "`top` limits the count, `skip` offsets for paging. Returns id, summary, custom fields, "
          "assignee, and sprints."),
      tool<issues::GetIssueArgs, &issues::get_issue>(
          "get_issue",
          "Get a single issue by its readable ID (e.g. `PROJ-123`) or database ID, including "
          "description, custom fields, comments, work items, sprints, and links."),
      tool<issues::CreateIssueArgs, &issues::create_issue>(
          "create_issue",
          "Create a new issue. Requires the project short name and a summary; description, issue "
          "type, and assignee are optional."),
      tool<issues::UpdateIssueArgs, &issues::update_issue>(
          "update_issue", "Update an existing issue's summary and/or description."),
      tool<issues::DeleteIssueArgs, &issues::delete_issue>("delete_issue",
                                                           "Delete an issue by its ID."),
      tool<issues::ApplyCommandArgs, &issues::apply_command>(
          "apply_command",
          "Apply a YouTrack command to an issue (e.g. `State Fixed`, `Assignee me`, `tag "
          "regression`, `Priority Critical`). General-purpose way to change fields, tags, and "
          "links via the command language."),
      tool<issues::ActivitiesArgs, &issues::get_issue_activities>(
          "get_issue_activities", "Get the change history (activity stream) of an issue."),
      tool<issues::IssueIdArgs, &issues::list_issue_custom_fields>(
          "list_issue_custom_fields",
          "List the custom fields and their current values on an issue."),
      tool<issues::IssueIdArgs, &issues::list_issue_attachments>(
          "list_issue_attachments", "List the file attachments on an issue."),
      tool<issues::NoArgs, &issues::list_link_types>(
          "list_link_types",
          "List the issue link types configured on the instance (e.g. Relates, Depends on), "
          "including the command-language verbs."),
      tool<comments::ListCommentsArgs, &comments::list_comments>(
          "list_comments", "List comments on an issue, including author and timestamps."),
      tool<comments::AddCommentArgs, &comments::add_comment>("add_comment",
                                                             "Add a comment to an issue."),
      tool<work_items::ListWorkItemsArgs, &work_items::list_work_items>(
          "list_work_items", "List time-tracking work items logged against an issue."),
      tool<work_items::AddWorkItemArgs, &work_items::add_work_item>(
          "add_work_item",
          "Log a time-tracking work item against an issue. Requires the issue ID, a positive "
          "duration in minutes, and a description."),
      tool<work_items::DeleteWorkItemArgs, &work_items::delete_work_item>(
          "delete_work_item", "Delete a work item from an issue by its ID."),
      tool<projects::NoArgs, &projects::list_projects>(
          "list_projects",
          "List all projects, including short name, name, description, "
          "archived status, and leader."),
      tool<projects::ProjectRefArgs, &projects::get_project>(
          "get_project", "Get a single project by its short name."),
      tool<projects::ProjectRefArgs, &projects::list_project_states>(
          "list_project_states", "List the valid State values for a project's State custom field."),
      tool<projects::ProjectRefArgs, &projects::list_project_vcs_processors>(
          "list_project_vcs_processors",
          "List the VCS integration processors configured on a project."),
      tool<articles::ListArticlesArgs, &articles::list_articles>(
          "list_articles",
          "List knowledge base articles, optionally filtered by project short name and/or a "
          "search query."),
      tool<articles::ArticleIdArgs, &articles::get_article>(
          "get_article", "Get a single knowledge base article by ID, including its content."),
      tool<articles::CreateArticleArgs, &articles::create_article>(
          "create_article",
          "Create a new knowledge base article. Requires the project short name and a summary; "
          "content and a parent article ID are optional."),
      tool<articles::UpdateArticleArgs, &articles::update_article>(
          "update_article", "Update an existing article's summary and/or content."),
      tool<articles::ArticleIdArgs, &articles::delete_article>(
          "delete_article", "Delete a knowledge base article by ID."),
      tool<agile::NoArgs, &agile::list_boards>("list_boards", "List agile boards (id and name)."),
      tool<agile::ListSprintsArgs, &agile::list_sprints>(
          "list_sprints", "List the sprints on an agile board by board name."),
      tool<agile::SetSprintArgs, &agile::set_issue_sprint>(
          "set_issue_sprint",
          "Assign an issue to a sprint on an agile board (both identified by name)."),
      tool<users::NoArgs, &users::get_current_user>("get_current_user",
                                                    "Get the current authenticated user."),
      tool<users::ListUsersArgs, &users::list_users>(
          "list_users",
          "List users, optionally filtered by a query string matching login, full name, or email."),
      tool<users::GetUserArgs, &users::get_user>("get_user", "Get a single user by login."),
  });
}

}  // namespace corvane

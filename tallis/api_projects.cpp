// tallis/api_projects.cpp - project calls.
#include "tallis/api_projects.hpp"

#include <string_view>
#include <utility>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "tallis/api_pages_internal.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;

// The leader's details are asked for with each project.
constexpr std::string_view project_fields =
    "id,shortName,name,description,archived,leader(id,login,fullName,email,banned)";
// Each project custom field with its name and its bundle's values; `find_state_values` picks the
// State one from these.
constexpr std::string_view state_fields = "field(name),bundle(values(name,description,isResolved))";
constexpr std::string_view vcs_fields =
    "plugins(vcsIntegrationSettings(processors($type,enabled,path,server(url))))";

// The values array of the first custom field that is the State field with a bundle of values;
// entries of any other shape are passed over, entries after the chosen one are not looked at.
json::Array* find_state_values(std::vector<json::Value>& custom_fields) {
  // The result points into `custom_fields`, so it is valid only while that vector lives and is not
  // resized.
  for (json::Value& entry : custom_fields) {
    const json::Value* field = entry.find("field");
    const json::Value* name = field != nullptr ? field->find("name") : nullptr;
    // Matched by the exact, case-sensitive name "State"; an entry without a string name is
    // skipped.
    if (name == nullptr || name->as_string() == nullptr || *name->as_string() != "State") continue;
    json::Value* bundle = entry.find("bundle");
    json::Value* values = bundle != nullptr ? bundle->find("values") : nullptr;
    // A State field without a values array does not end the search; a later entry may still match.
    if (values == nullptr || values->as_array() == nullptr) continue;
    return values->as_array();
  }
  return nullptr;
}

// The member's text when it is a JSON string, else the empty text.
std::string text_member(const json::Value* holder, std::string_view key) {
  // A null holder gives the empty text, which lets callers pass the result of `find` without
  // checking it.
  const json::Value* member = holder != nullptr ? holder->find(key) : nullptr;
  const std::string* text = member != nullptr ? member->as_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

// The answer's shape is the tracker's plugin layout; anything unexpected yields less, never a
// failure.
std::vector<VcsProcessor> vcs_processors_from(const json::Value& answer) {
  // A missing step anywhere along plugins, vcsIntegrationSettings and processors, or a non-array
  // processors, gives the empty list.
  const json::Value* plugins = answer.find("plugins");
  const json::Value* settings =
      plugins != nullptr ? plugins->find("vcsIntegrationSettings") : nullptr;
  const json::Value* processors = settings != nullptr ? settings->find("processors") : nullptr;
  const json::Array* elements = processors != nullptr ? processors->as_array() : nullptr;
  std::vector<VcsProcessor> result;
  if (elements == nullptr) return result;
  result.reserve(elements->size());
  for (const json::Value& element : *elements) {
    const json::Value* enabled = element.find("enabled");
    result.push_back(VcsProcessor{
        .type = text_member(&element, "$type"),
        .enabled = enabled != nullptr && enabled->as_bool() != nullptr && *enabled->as_bool(),
        .path = text_member(&element, "path"),
        .server_url = text_member(element.find("server"), "url"),
    });
  }
  return result;
}

}  // namespace

asio::awaitable<ClientResult<std::vector<Project>>> list_projects(const TrackerClient& client) {
  // Paged, so every project is gathered before any lookup.
  auto projects = co_await get_json_pages<Project>(
      client, std::string("/api/admin/projects?fields=").append(project_fields));
  co_return client_result(std::move(projects));
}

asio::awaitable<ClientResult<Project>> get_project(const TrackerClient& client,
                                                   std::string short_name) {
  // Each lookup lists every project; the first exact match on the short name wins.
  auto projects = co_await list_projects(client);
  if (!projects) co_return std::unexpected(std::move(projects).error());
  for (Project& project : *projects) {
    if (project.short_name == short_name) co_return std::move(project);
  }
  // For example, "project 'ABC' not found".
  co_return std::unexpected(ClientError::message("project '" + short_name + "' not found"));
}

asio::awaitable<ClientResult<std::string>> resolve_project_id(const TrackerClient& client,
                                                              std::string short_name) {
  auto project = co_await get_project(client, std::move(short_name));
  if (!project) co_return std::unexpected(std::move(project).error());
  co_return std::move(project->id);
}

asio::awaitable<ClientResult<std::vector<BundleValue>>> list_project_states(
    const TrackerClient& client, std::string short_name) {
  auto project = co_await get_project(client, std::move(short_name));
  if (!project) co_return std::unexpected(std::move(project).error());
  // The id comes from the tracker's answer, yet it must still pass as a path segment.
  auto id = path_segment(project->id, "project id");
  if (!id) co_return std::unexpected(std::move(id).error());
  std::string path = "/api/admin/projects/" + *id + "/customFields?fields=";
  path += state_fields;
  // Read as raw values, since only the State entry's shape matters.
  auto custom_fields = co_await get_json_pages<json::Value>(client, std::move(path));
  if (!custom_fields) co_return std::unexpected(ClientError(std::move(custom_fields).error()));
  std::vector<BundleValue> states;
  json::Array* values = find_state_values(*custom_fields);
  // A project without a State field gives an empty list, not an error.
  if (values == nullptr) co_return std::move(states);
  states.reserve(values->size());
  for (json::Value& value : *values) {
    // Unlike the issue links, one value that does not read fails the whole call.
    auto state = json::from_value<BundleValue>(std::move(value));
    if (!state) {
      co_return std::unexpected(
          ClientError::message("decode state value: " + json::to_text(state.error())));
    }
    states.push_back(std::move(*state));
  }
  co_return std::move(states);
}

asio::awaitable<ClientResult<std::vector<VcsProcessor>>> list_vcs_processors(
    const TrackerClient& client, std::string short_name) {
  auto project = co_await get_project(client, std::move(short_name));
  if (!project) co_return std::unexpected(std::move(project).error());
  auto id = path_segment(project->id, "project id");
  if (!id) co_return std::unexpected(std::move(id).error());
  std::string path = "/api/admin/projects/" + *id + "?fields=";
  path += vcs_fields;
  // A single unpaged GET; its answer is read loosely by `vcs_processors_from`.
  auto answer = co_await client.get_json<json::Value>(std::move(path));
  if (!answer) co_return std::unexpected(ClientError(std::move(answer).error()));
  co_return vcs_processors_from(*answer);
}

}  // namespace tallis

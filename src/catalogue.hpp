// src/catalogue.hpp - the tool catalogue: names, descriptions, input schemas and launchers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/mcp/protocol.hpp"
#include "src/launchers.hpp"
#include "src/schema_cache.hpp"

namespace corvane {

/// Whether a tool may, must or must not be called as a task (MCP `execution.taskSupport`).
enum class TaskSupport : std::uint8_t { forbidden, optional, required };

/// One MCP tool as listed. Name and description are static texts; the schema is shared with the
/// thread's cache. No tool of this program has execution settings, so `execution` stays absent.
struct Tool {
  std::string_view name;
  std::string_view description;
  SharedSchema input_schema;
  std::optional<TaskSupport> execution;
};

/// One catalogue entry: the tool and its stateless launcher.
struct ToolRoute {
  Tool tool;
  Launcher launcher = nullptr;
};

/// Routes by exact name (bytes, case-sensitive, untrimmed) in one block, in the order their names
/// were first stored; a look-up compares lengths first, then bytes. Keys are the routes' own
/// static names.
class RouteTable {
 public:
  using Entry = std::pair<std::string_view, ToolRoute>;

  /// Makes room for `count` routes.
  void reserve(std::size_t count) { entries_.reserve(count); }
  /// The number of names stored.
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  /// The route under exactly `name`, or null.
  [[nodiscard]] const ToolRoute* find(std::string_view name) const;
  /// Stores `route` under `name`; an equal name keeps its place and takes the new route.
  void insert_or_assign(std::string_view name, ToolRoute route);

  /// The entries in order.
  [[nodiscard]] std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  /// The end of the entries.
  [[nodiscard]] std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

/// The tools by exact name. Names in `disabled` count as absent; nothing adds to it.
struct ToolCatalogue {
  RouteTable routes;
  std::unordered_set<std::string_view> disabled;
};

/// The 30 tools in their registration order, schemas from this thread's cache. Never fails.
[[nodiscard]] ToolCatalogue build_tool_catalogue();

/// Stores the route under its name (replacing an equal name) after logging the name's warnings,
/// if any, as WARN events under the target `mcp::handler::tool_registry`. Never refuses a name.
void register_tool(ToolCatalogue& catalogue, ToolRoute route);

/// The warnings of the MCP tool naming rules for `name`, in order; empty for a fitting name.
[[nodiscard]] std::vector<std::string> check_tool_name(std::string_view name);

/// The route stored under exactly `name`, or null when there is none or the name is disabled.
[[nodiscard]] const ToolRoute* find_route(const ToolCatalogue& catalogue, std::string_view name);

/// Copies of every enabled tool, sorted bytewise by name.
[[nodiscard]] std::vector<Tool> listed_tools(const ToolCatalogue& catalogue);

/// Appends one tool as compact JSON: "name", "description", "inputSchema" (and "execution" when
/// present), in that order.
void append_tool_json(std::string& out, const Tool& tool);

/// The tools/list result {"tools":[...]} of these tools in their order; no "nextCursor".
[[nodiscard]] platform::mcp::RawJson list_tools_result(std::span<const Tool> tools);

}  // namespace corvane

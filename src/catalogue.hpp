// src/catalogue.hpp - the tool catalogue: one row per tool, built once at start-up and shared.
#pragma once

#include <asio.hpp>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/schema.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/mcp/protocol.hpp"
#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane {

/// What a launcher is handed, by value: the call's `arguments` object (absent when the request has
/// none or gives null) and the tracker client, which outlives the call.
struct ToolCallContext {
  std::optional<platform::json::Value> arguments;
  const tallis::TrackerClient& client;
};

/// A tool body: its argument record and the shared client in, the call's result out.
template <class R>
using ToolBody = asio::awaitable<ToolResult> (*)(R, const tallis::TrackerClient&);

/// A stateless launcher: reads the argument record when called, before anything is awaited, and
/// returns the call's pending result (complete at once when the arguments do not fit).
using Launcher = asio::awaitable<ToolResult> (*)(ToolCallContext);

/// Reads record R from a call's `arguments`; a misfit becomes code -32602 "failed to deserialize
/// parameters: {reader's message}", no data.
template <ArgumentRecord R>
[[nodiscard]] std::expected<R, ProtocolError> read_tool_arguments(
    std::optional<platform::json::Value> arguments) {
  auto record = read_argument_record<R>(std::move(arguments));
  if (!record) {
    return std::unexpected(
        ProtocolError{-32602, "failed to deserialize parameters: " + record.error(), {}});
  }
  return std::move(*record);
}

/// A call's result that is complete from the start: the error of its reply.
asio::awaitable<ToolResult> ready(ProtocolError error);

/// The launcher of the tool with record R and body `Body`: the record is read, its texts moved
/// out of the arguments; then the body's pending computation is created from the record and the
/// client (none of its code runs yet), so nothing else of the call reaches the body.
template <ArgumentRecord R, ToolBody<R> Body>
asio::awaitable<ToolResult> launch_tool(ToolCallContext call) {
  auto record = read_tool_arguments<R>(std::move(call.arguments));
  if (!record) return ready(std::move(record).error());
  return Body(std::move(*record), call.client);
}

/// The compact JSON text of record R's input schema, as "tools/list" writes it. It is made once,
/// at the first call for R on whichever thread, and is the same text for the rest of the program.
template <ArgumentRecord R>
[[nodiscard]] const std::string& input_schema_for() {
  static const std::string schema = platform::json::to_compact(platform::json::record_schema<R>());
  return schema;
}

/// One tool: the name a client calls it by and its description (static texts), the input schema
/// of its argument record (compact JSON that lives as long as the program), and its launcher.
struct Tool {
  std::string_view name;
  std::string_view description;
  std::string_view input_schema;
  Launcher launcher = nullptr;
};

/// The catalogue row of a tool: its name, its description, its argument record R and its body,
/// such as `tool<GetIssueArgs, &issues::get_issue>("get_issue", "Get a single issue ...")`.
template <ArgumentRecord R, ToolBody<R> Body>
[[nodiscard]] Tool tool(std::string_view name, std::string_view description) {
  return Tool{name, description, input_schema_for<R>(), &launch_tool<R, Body>};
}

/// The tools by exact name, complete once built and never changed afterwards, so every request
/// shares it without a lock.
class ToolCatalogue {
 public:
  /// A catalogue without tools.
  ToolCatalogue();

  /// The tools of `rows`. Each name's warnings of the MCP tool naming rules, if any, are logged
  /// first as WARN events under the target `mcp::handler::tool_registry`; no name is refused. A
  /// later row of an equal name replaces the earlier one.
  explicit ToolCatalogue(std::vector<Tool> rows);

  /// The tool of exactly this name (same bytes, same length: no case folding, no trimming), or
  /// null.
  [[nodiscard]] const Tool* find(std::string_view name) const;

  /// Every tool, sorted bytewise by name (a name before the longer ones it begins).
  [[nodiscard]] std::span<const Tool> tools() const { return tools_; }

  /// The "tools/list" result of every tool in that order, with the size of its compact JSON:
  /// {"tools":[{"name":..,"description":..,"inputSchema":..},..]}, no "nextCursor".
  [[nodiscard]] platform::mcp::ListToolsResult list() const;

  /// The compact JSON of `list()`, written into one buffer of its size.
  [[nodiscard]] std::string list_result() const;

 private:
  std::vector<Tool> tools_;
  // The size of the list's compact JSON, so that it is written into one buffer of that size.
  std::size_t list_size_ = 0;
};

/// The 30 tools of this program. Never fails.
[[nodiscard]] ToolCatalogue build_tool_catalogue();

/// The warnings of the MCP tool naming rules for `name`, in order; empty for a fitting name.
[[nodiscard]] std::vector<std::string> check_tool_name(std::string_view name);

}  // namespace corvane

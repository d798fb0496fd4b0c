// src/results.hpp - tool outcomes, their JSON-RPC errors and the tools/call result they become.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/mcp/protocol.hpp"

namespace tallis {
struct ClientError;
}

namespace corvane {

/// The error member of a reply; no error this program builds carries data.
using ProtocolError = platform::mcp::ErrorData;

/// What a tool body returns: the pretty JSON result text, or the error of the reply.
using ToolOutcome = std::expected<std::string, ProtocolError>;

/// A successful tools/call result: one text item, "isError" false, nothing else.
using CallToolResult = platform::mcp::CallToolResult;

/// What a launcher yields: the call's result or the error of the reply.
using CallResult = platform::mcp::CallToolOutcome;

/// Pretty JSON text (two-space indent, no trailing newline) of a JSON value, members in order.
/// The writer has no failure of its own, so the outcome always holds the text.
[[nodiscard]] ToolOutcome to_pretty_json_text(const platform::json::Value& value);

/// Pretty JSON text of anything with a JSON write form (a record, a list of records, a
/// composite), written straight from the typed value into one buffer that starts at 128 bytes.
template <class T>
[[nodiscard]] ToolOutcome to_pretty_json_text(const T& value) {
  std::string text;
  text.reserve(128);
  platform::json::Writer writer(text, platform::json::Writer::Style::pretty);
  platform::json::write(writer, value);
  return text;
}

/// Code -32603 with the client error's text as the message, whatever its kind; no data.
[[nodiscard]] ProtocolError to_protocol_error(const tallis::ClientError& error);

/// {"ok": true, "deleted_issue_id": issue_id}
[[nodiscard]] platform::json::Value delete_issue_ack(std::string issue_id);
/// {"ok": true, "issue_id": issue_id, "command": command}
[[nodiscard]] platform::json::Value apply_command_ack(std::string issue_id, std::string command);
/// {"ok": true, "issue_id": issue_id, "board": board_name, "sprint": sprint_name}
[[nodiscard]] platform::json::Value set_issue_sprint_ack(std::string issue_id,
                                                         std::string board_name,
                                                         std::string sprint_name);
/// {"ok": true, "issue_id": issue_id}
[[nodiscard]] platform::json::Value add_comment_ack(std::string issue_id);
/// {"ok": true, "issue_id": issue_id, "minutes": minutes as a JSON number}
[[nodiscard]] platform::json::Value add_work_item_ack(std::string issue_id, std::uint32_t minutes);
/// {"ok": true, "deleted_work_item_id": work_item_id}
[[nodiscard]] platform::json::Value delete_work_item_ack(std::string work_item_id);
/// {"ok": true, "deleted_article_id": id}
[[nodiscard]] platform::json::Value delete_article_ack(std::string id);

/// The adaptor: a result text becomes the one-text-item result, an error passes unchanged.
[[nodiscard]] CallResult to_call_result(ToolOutcome outcome);

}  // namespace corvane

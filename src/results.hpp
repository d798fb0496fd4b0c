// src/results.hpp - tool results, their JSON-RPC errors and the acknowledgement objects.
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

/// What a tool call yields, from its body to its reply: the tools/call result (one text item, the
/// pretty JSON result text) or the error of the reply.
using ToolResult = platform::mcp::CallToolOutcome;

/// The tools/call result holding the pretty JSON text (two-space indent, no trailing newline) of
/// anything with a JSON write form (a JSON value such as an acknowledgement, a record, a list of
/// records, a composite), written straight from the typed value into one buffer that starts at
/// 128 bytes. The writer has no failure of its own.
template <class T>
[[nodiscard]] platform::mcp::CallToolResult to_pretty_json_text(const T& value) {
  platform::mcp::CallToolResult result;
  result.text.reserve(128);
  platform::json::Writer writer(result.text, platform::json::Writer::Style::pretty);
  platform::json::write(writer, value);
  return result;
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

}  // namespace corvane

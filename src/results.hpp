// src/results.hpp - tool results, their JSON-RPC errors and the acknowledgement objects.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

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
/// anything with a JSON write form (a JSON value, a record such as an acknowledgement, a list of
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

// The acknowledgement objects of the changing tools: "ok" true, then the members the tool names,
// each an argument copied unchanged (a JSON string, or a number for "minutes"); "ok" is never
// false, since a failed call answers with a protocol error instead.

/// {"ok": true, "deleted_issue_id": issue_id}
struct DeleteIssueAck {
  bool ok = true;
  std::string deleted_issue_id{};
};
constexpr std::string_view json_name(const DeleteIssueAck*) {
  return "DeleteIssueAck";
}
constexpr auto json_fields(const DeleteIssueAck*) {
  return std::tuple{platform::json::flag("ok", &DeleteIssueAck::ok),
                    platform::json::text("deleted_issue_id", &DeleteIssueAck::deleted_issue_id)};
}

/// {"ok": true, "issue_id": issue_id, "command": command}
struct ApplyCommandAck {
  bool ok = true;
  std::string issue_id{};
  std::string command{};
};
constexpr std::string_view json_name(const ApplyCommandAck*) {
  return "ApplyCommandAck";
}
constexpr auto json_fields(const ApplyCommandAck*) {
  return std::tuple{platform::json::flag("ok", &ApplyCommandAck::ok),
                    platform::json::text("issue_id", &ApplyCommandAck::issue_id),
                    platform::json::text("command", &ApplyCommandAck::command)};
}

/// {"ok": true, "issue_id": issue_id, "board": board_name, "sprint": sprint_name}
struct SetIssueSprintAck {
  bool ok = true;
  std::string issue_id{};
  std::string board{};
  std::string sprint{};
};
constexpr std::string_view json_name(const SetIssueSprintAck*) {
  return "SetIssueSprintAck";
}
constexpr auto json_fields(const SetIssueSprintAck*) {
  return std::tuple{platform::json::flag("ok", &SetIssueSprintAck::ok),
                    platform::json::text("issue_id", &SetIssueSprintAck::issue_id),
                    platform::json::text("board", &SetIssueSprintAck::board),
                    platform::json::text("sprint", &SetIssueSprintAck::sprint)};
}

/// {"ok": true, "issue_id": issue_id}
struct AddCommentAck {
  bool ok = true;
  std::string issue_id{};
};
constexpr std::string_view json_name(const AddCommentAck*) {
  return "AddCommentAck";
}
constexpr auto json_fields(const AddCommentAck*) {
  return std::tuple{platform::json::flag("ok", &AddCommentAck::ok),
                    platform::json::text("issue_id", &AddCommentAck::issue_id)};
}

/// {"ok": true, "issue_id": issue_id, "minutes": minutes as a JSON number}
struct AddWorkItemAck {
  bool ok = true;
  std::string issue_id{};
  std::uint32_t minutes = 0;
};
constexpr std::string_view json_name(const AddWorkItemAck*) {
  return "AddWorkItemAck";
}
constexpr auto json_fields(const AddWorkItemAck*) {
  return std::tuple{platform::json::flag("ok", &AddWorkItemAck::ok),
                    platform::json::text("issue_id", &AddWorkItemAck::issue_id),
                    platform::json::Field<AddWorkItemAck, std::uint32_t>{
                        .key = "minutes", .member = &AddWorkItemAck::minutes}};
}

/// {"ok": true, "deleted_work_item_id": work_item_id}
struct DeleteWorkItemAck {
  bool ok = true;
  std::string deleted_work_item_id{};
};
constexpr std::string_view json_name(const DeleteWorkItemAck*) {
  return "DeleteWorkItemAck";
}
constexpr auto json_fields(const DeleteWorkItemAck*) {
  return std::tuple{
      platform::json::flag("ok", &DeleteWorkItemAck::ok),
      platform::json::text("deleted_work_item_id", &DeleteWorkItemAck::deleted_work_item_id)};
}

/// {"ok": true, "deleted_article_id": id}
struct DeleteArticleAck {
  bool ok = true;
  std::string deleted_article_id{};
};
constexpr std::string_view json_name(const DeleteArticleAck*) {
  return "DeleteArticleAck";
}
constexpr auto json_fields(const DeleteArticleAck*) {
  return std::tuple{
      platform::json::flag("ok", &DeleteArticleAck::ok),
      platform::json::text("deleted_article_id", &DeleteArticleAck::deleted_article_id)};
}

}  // namespace corvane

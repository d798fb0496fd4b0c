// fuzz/mcp_lines.cpp - the MCP wire's line framing and message classification. The first byte
// sets the size of the pieces the rest arrives in; the lines must not depend on that split. Each
// line is classified, each request's params read by the records of "initialize" and
// "tools/call", and every reply the service could build for it must be one JSON line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/check.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/mcp/message.hpp"
#include "platform/mcp/protocol.hpp"
#include "platform/text/utf8.hpp"

namespace {

namespace json = platform::json;
namespace mcp = platform::mcp;
using corvane::fuzz::check;

std::vector<std::string> split(std::string_view input, std::size_t piece) {
  mcp::LineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    splitter.feed(input.substr(at, piece));
    while (auto line = splitter.next())
      lines.push_back(std::move(*line));
  }
  if (auto last = splitter.finish()) lines.push_back(std::move(*last));
  return lines;
}

// A reply must be one line of JSON: an object whose "id" is the request's id in its own type.
void check_reply(const std::string& reply, const mcp::RequestId& id) {
  check(!reply.empty() && reply.back() == '\n', "a reply does not end with a line feed");
  check(reply.find('\n') == reply.size() - 1, "a reply spans more than one line");
  auto value = json::parse(std::string_view(reply).substr(0, reply.size() - 1));
  check(value.has_value(), "a reply is no JSON");
  const json::Value* echoed = value->find("id");
  check(echoed != nullptr && mcp::as_request_id(echoed) == id, "a reply carries another id");
}

void check_line(const std::string& line) {
  check(line.find('\n') == std::string::npos, "a line holds a line feed");
  mcp::Message m = mcp::classify(line);
  if (!platform::text::is_valid_utf8(line)) {
    const auto* unreadable = std::get_if<mcp::Unreadable>(&m);
    check(unreadable != nullptr && unreadable->reader_failed,
          "a line that is not UTF-8 reads as a message");
  }
  if (auto* request = std::get_if<mcp::Request>(&m)) {
    check(request->message.find("id") != nullptr, "a request id that the line does not hold");
    const mcp::RequestId id = request->id;
    check_reply(mcp::result_reply(id, mcp::EmptyResult{}).line, id);
    check_reply(mcp::error_reply(id, mcp::ErrorData{-32601, request->method, std::nullopt}).line,
                id);
    const json::Value params = mcp::take_params(request->message);
    check(params.is_null() || params.as_object() != nullptr, "request params of another kind");
    if (auto init = mcp::read_params<mcp::InitializeParams>(params)) {
      mcp::InitializeResult result{"2025-11-25",
                                   mcp::ServerCapabilities{.tools = mcp::ToolsCapability{}},
                                   mcp::Implementation{"n", "v", std::nullopt}, request->method};
      std::string version(mcp::negotiated_version(result.protocol_version, init->protocol_version));
      result.protocol_version = std::move(version);
      check(result.protocol_version ==
                std::min<std::string_view>(init->protocol_version, "2025-11-25"),
            "the negotiated version is not the lower one");
      check_reply(mcp::result_reply(id, result).line, id);
    }
    if (auto call = mcp::read_params<mcp::CallToolParams>(params)) {
      check(!call->arguments || call->arguments->value.as_object() != nullptr,
            "tool call arguments that are no object");
      check(!call->task || call->task->value.as_object() != nullptr,
            "a tool call task that is no object");
      check_reply(mcp::result_reply(id, mcp::CallToolResult{call->name}).line, id);
    }
  } else if (auto* notification = std::get_if<mcp::Notification>(&m)) {
    if (notification->method == "notifications/cancelled") {
      if (auto cancel = mcp::read_cancellation(mcp::take_params(notification->message))) {
        const mcp::RequestId& id = cancel->request_id.id;
        check_reply(mcp::result_reply(id, mcp::EmptyResult{}).line, id);
      }
    }
  } else if (const auto* unreadable = std::get_if<mcp::Unreadable>(&m)) {
    check(!unreadable->reason.empty(), "an unreadable line without a reason");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 32;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> lines = split(input, input.size() + 1);
  check(split(input, piece) == lines, "the lines depend on how the input is split");
  for (const std::string& line : lines)
    check_line(line);
  return 0;
}

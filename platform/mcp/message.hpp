// platform/mcp/message.hpp - JSON-RPC line framing, message classification and reply encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/value.hpp"
#include "platform/mcp/protocol.hpp"

namespace platform::mcp {

/// Splits a byte stream into lines at LF. Each line loses its LF and then one trailing CR; empty
/// lines are skipped; a line of at least 3 bytes loses a leading UTF-8 byte-order mark. Lines have
/// no length limit; bytes after the last LF form a last line at the end of input.
class LineSplitter {
 public:
  /// Appends input bytes.
  void feed(std::string_view bytes);
  /// The next complete line, or none until more bytes (or the end) arrive.
  [[nodiscard]] std::optional<std::string> next();
  /// At the end of input: the bytes after the last LF as a line (none when there are none or the
  /// line is empty).
  [[nodiscard]] std::optional<std::string> finish();

 private:
  [[nodiscard]] static std::optional<std::string> tidy(std::string line);

  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // first byte not yet searched for LF
};

/// One input line as the server sorts it.
struct Message {
  enum class Kind : std::uint8_t {
    request,         // answered exactly once
    notification,    // never answered
    response,        // a result from the client: dropped
    error_response,  // an error from the client, with or without id: dropped
    unreadable,      // answered with the parse-error reply
    skipped,         // dropped without reply
  };
  Kind kind = Kind::unreadable;
  /// The whole message as read; null for an unreadable line that is no JSON.
  json::Value value;
  /// Requests always; responses and errors when they carry a usable id.
  std::optional<RequestId> id;
  /// Requests: the method when the params fit its shape, else `custom`.
  Method method = Method::custom;
  /// Requests, notifications and skipped lines: the "method" text.
  std::string method_name;
  /// Unreadable lines: why; `reader_failed` tells a JSON reader failure from a JSON value that is
  /// no message.
  std::string reason;
  bool reader_failed = false;
  /// Skipped lines: true for a method-only object that names nothing of the protocol (logged at
  /// TRACE), false for an id-carrying object with an unknown "notifications/" method.
  bool traced = false;
};

/// Sorts one framed line. Never fails: anything that is not a message is `unreadable` or
/// `skipped` by the JSON-RPC and MCP rules.
[[nodiscard]] Message classify(std::string_view line);

/// The value as a request id: a string, or an integer that fits i64; none for anything else.
[[nodiscard]] std::optional<RequestId> as_request_id(const json::Value* value);

/// What a "notifications/cancelled" asks for.
struct Cancellation {
  RequestId id;
  std::optional<std::string> reason;
};

/// The cancellation a "notifications/cancelled" message names; none when its params do not fit
/// (no usable "requestId", or a "reason" that is no text).
[[nodiscard]] std::optional<Cancellation> read_cancellation(const Message& message);

/// A request in the form its handler takes: "initialize" and "tools/call" with their params
/// read, every other method (`custom` included) with its params as sent (null when absent).
using TypedRequest = std::variant<Request, InitializeParams, CallToolParams>;

/// Moves a request's params out of `message` (a `Kind::request`) into its typed form. The params
/// of `Method::initialize` and `Method::tools_call` are those `classify` found fitting; nothing
/// is checked again.
[[nodiscard]] TypedRequest take_request(Message& message);

/// Appends the id as JSON: a number stays a number, a string a string.
void append_id(std::string& out, const RequestId& id);

/// {"jsonrpc":"2.0","id":ID,"result":RESULT} and a line feed, the result embedded as given.
[[nodiscard]] std::string encode_result(const RequestId& id, std::string_view result);

/// The initialize result as compact JSON: "protocolVersion", "capabilities", "serverInfo" with
/// "name" and "version", then "instructions" when present.
[[nodiscard]] std::string to_json(const InitializeResult& result);
/// The result reply line of an initialize result.
[[nodiscard]] std::string encode_result(const RequestId& id, const InitializeResult& result);

/// The tool call result as compact JSON: {"content":[{"type":"text","text":TEXT}],
/// "isError":false}.
[[nodiscard]] std::string to_json(const CallToolResult& result);
/// The result reply line of a tool call result, written in one piece.
[[nodiscard]] std::string encode_result(const RequestId& id, const CallToolResult& result);

/// {"jsonrpc":"2.0","id":ID,"error":{"code":C,"message":M}} ("data" after "message" when present)
/// and a line feed.
[[nodiscard]] std::string encode_error(const RequestId& id, const ErrorData& error);

/// The reply to an unreadable line: {"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse
/// error"}} and a line feed, with no id.
[[nodiscard]] std::string parse_error_reply();

/// The protocol version a handshake settles on: the client's when it sorts before the server's
/// (bytewise, a prefix first), else the server's. Any text is accepted.
[[nodiscard]] std::string_view negotiated_version(std::string_view server, std::string_view client);

}  // namespace platform::mcp

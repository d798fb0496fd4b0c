// platform/mcp/message.hpp - JSON-RPC line framing, the kinds of message, and the reply lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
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

/// A request: answered exactly once. `message` is the whole message as read, its "params" (if
/// any) an object or null.
struct Request {
  RequestId id;
  std::string method;
  json::Value message;
};
/// A notification: never answered.
struct Notification {
  std::string method;
  json::Value message;
};
/// A result from the client: dropped.
struct Response {
  RequestId id;
  json::Value message;
};
/// An error from the client, with or without a usable id: dropped.
struct ErrorResponse {
  std::optional<RequestId> id;
  json::Value message;
};
/// A line that is no message, answered with the parse-error reply: why, and whether the JSON
/// reader failed (rather than the JSON value being no message).
struct Unreadable {
  std::string reason;
  bool reader_failed = false;
};
/// A line dropped without reply: its "method" text, and whether it is a method-only object that
/// names nothing of the protocol (logged at TRACE) rather than an id-carrying object with an
/// unknown "notifications/" method.
struct Skipped {
  std::string method;
  bool traced = false;
};

/// One input line as the server sorts it.
using Message = std::variant<Request, Notification, Response, ErrorResponse, Unreadable, Skipped>;

/// Sorts one framed line. Never fails: anything that is not a message is `Unreadable` or
/// `Skipped` by the JSON-RPC and MCP rules.
[[nodiscard]] Message classify(std::string_view line);

/// Moves the "params" out of a request's or notification's message; null when it has none.
[[nodiscard]] json::Value take_params(json::Value& message);

/// Reads params record P from a request's params (an object or null): null reads as the empty
/// object. The failure is the record reader's.
template <json::Record P>
[[nodiscard]] std::expected<P, json::ReadError> read_params(json::Value params) {
  if (params.is_null()) params = json::Object{};
  return json::from_object<P>(std::move(params));
}

/// The cancellation a "notifications/cancelled" asks for: none when its params do not fit (no
/// usable "requestId", or a "reason" that is no text).
[[nodiscard]] std::optional<CancelledParams> read_cancellation(json::Value params);

/// A request's reply: its line (with its line feed), and what the log shows of it.
struct Reply {
  std::string line;
  /// The error the reply carries; none for a result.
  std::optional<ErrorData> error;
  /// Where the result's compact JSON begins in `line` (it ends before the closing "}\n").
  std::size_t result_at = 0;

  /// The result as written in the line; empty for an error.
  [[nodiscard]] std::string_view result_json() const {
    if (error) return {};
    return std::string_view(line).substr(result_at, line.size() - result_at - 2);
  }
};

namespace detail {
// Writes {"jsonrpc":"2.0","id":ID, up to the key of the reply's body.
void begin_reply(json::Writer& w, const RequestId& id, std::string_view body_key);
// Closes the reply's object and ends its line.
void end_reply(json::Writer& w, std::string& line);
// Bytes to reserve for the reply of a result whose compact JSON takes about `result` bytes.
std::size_t reply_room(const RequestId& id, std::size_t result);
}  // namespace detail

/// Bytes to reserve for a result's compact JSON: a few hundred unless the result tells.
template <class Result>
[[nodiscard]] std::size_t written_size_hint(const Result&) {
  return 256;
}
/// The text's size and half as much again for its escapes, and the item around it.
[[nodiscard]] inline std::size_t written_size_hint(const CallToolResult& result) {
  return result.text.size() + result.text.size() / 2 + 64;
}
[[nodiscard]] inline std::size_t written_size_hint(const ListToolsResult& result) {
  return result.size;
}

/// {"jsonrpc":"2.0","id":ID,"result":RESULT} and a line feed, RESULT the result's write form,
/// written into one buffer of about the reply's size.
template <class Result>
[[nodiscard]] Reply result_reply(const RequestId& id, const Result& result) {
  Reply reply;
  reply.line.reserve(detail::reply_room(id, written_size_hint(result)));
  json::Writer w(reply.line);
  detail::begin_reply(w, id, "result");
  reply.result_at = reply.line.size();
  json::write(w, result);
  detail::end_reply(w, reply.line);
  return reply;
}

/// {"jsonrpc":"2.0","id":ID,"error":{"code":C,"message":M}} ("data" after "message" when
/// present) and a line feed.
[[nodiscard]] Reply error_reply(const RequestId& id, ErrorData error);

/// The reply to a result or an error.
template <class Result>
[[nodiscard]] Reply outcome_reply(const RequestId& id, std::expected<Result, ErrorData> outcome) {
  if (!outcome) return error_reply(id, std::move(outcome).error());
  return result_reply(id, *outcome);
}

/// The reply to an unreadable line: {"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse
/// error"}} and a line feed, with no id.
[[nodiscard]] const std::string& parse_error_line();

/// The compact JSON of anything with a write form.
template <class T>
[[nodiscard]] std::string compact_json(const T& value) {
  std::string out;
  json::Writer w(out);
  json::write(w, value);
  return out;
}

/// The protocol version a handshake settles on: the client's when it sorts before the server's
/// (bytewise, a prefix first), else the server's. Any text is accepted.
[[nodiscard]] std::string_view negotiated_version(std::string_view server, std::string_view client);

}  // namespace platform::mcp

// platform/mcp/message.cpp - framing, the JSON-RPC message kinds, the value kinds of the params
// records, and the reply lines.
#include "platform/mcp/message.hpp"

#include <array>
#include <limits>

namespace platform::mcp {
namespace {

using json::Value;

// The UTF-8 byte-order mark that tidy strips from the start of a line.
constexpr std::string_view bom = "\xEF\xBB\xBF";

bool absent_or_null(const Value* v) {
  return v == nullptr || v->is_null();
}
bool text(const Value* v) {
  return v != nullptr && v->as_string() != nullptr;
}
bool object(const Value* v) {
  return v != nullptr && v->as_object() != nullptr;
}

// The request methods the transport knows by name when it decides whether to skip a line that is
// no message; they include the server-to-client requests and leave out the task methods.
constexpr std::array<std::string_view, 15> transport_requests{
    "ping",
    "initialize",
    "tools/call",
    "tools/list",
    "roots/list",
    "prompts/get",
    "prompts/list",
    "resources/list",
    "resources/read",
    "logging/setLevel",
    "resources/subscribe",
    "completion/complete",
    "resources/unsubscribe",
    "sampling/createMessage",
    "resources/templates/list",
};

// Notification methods that classify treats as known: a method-only object naming one is never
// skipped, and an id-carrying "notifications/" method outside this list is skipped without trace.
constexpr std::array<std::string_view, 9> standard_notifications{
    "notifications/message",
    "notifications/progress",
    "notifications/cancelled",
    "notifications/initialized",
    "notifications/resources/updated",
    "notifications/roots/list_changed",
    "notifications/tools/list_changed",
    "notifications/prompts/list_changed",
    "notifications/resources/list_changed",
};

// Linear scan with exact, case-sensitive comparison.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// An error object of a client's error reply: a text "message" and a "code" that fits i32.
bool fits_error_object(const Value* v) {
  if (!object(v) || !text(v->find("message"))) return false;
  const Value* code = v->find("code");
  if (code == nullptr) return false;
  // An i64 code is checked only against the i32 minimum and a u64 code only against the maximum; a
  // code of any other kind fails.
  if (const std::int64_t* n = code->as_i64()) return *n >= std::numeric_limits<std::int32_t>::min();
  if (const std::uint64_t* n = code->as_u64())
    return *n <= std::numeric_limits<std::int32_t>::max();
  return false;
}

}  // namespace

// A string id stays text even when it holds digits; a u64 above the i64 maximum, such as 2^63,
// gives none.
std::optional<RequestId> as_request_id(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const std::string* s = v->as_string()) return RequestId(*s);
  if (const std::int64_t* n = v->as_i64()) return RequestId(*n);
  if (const std::uint64_t* n = v->as_u64()) {
    if (*n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return RequestId(static_cast<std::int64_t>(*n));
    }
  }
  return std::nullopt;
}

namespace detail {

// Precondition: object holds an object, since as_object is dereferenced unchecked; an empty object
// fits.
bool fits_text_map(const Value& object) {
  for (const json::Member& m : *object.as_object()) {
    if (m.value.as_string() == nullptr) return false;
  }
  return true;
}

// Exact, case-sensitive match, so "DEBUG" does not fit.
bool fits_logging_level(std::string_view name) {
  for (std::string_view level :
       {"debug", "info", "notice", "warning", "error", "critical", "alert", "emergency"}) {
    if (name == level) return true;
  }
  return false;
}

// out is written only when both checks pass; any other "type" leaves named null, so the reference
// fails.
bool read_reference(const Value& object, Reference& out) {
  const Value* type = object.find("type");
  if (!text(type)) return false;
  const Value* named = nullptr;
  if (*type->as_string() == "ref/prompt") {
    named = object.find("name");
  } else if (*type->as_string() == "ref/resource") {
    named = object.find("uri");
  }
  if (!text(named)) return false;
  out.type = *type->as_string();
  out.name_or_uri = *named->as_string();
  return true;
}

// Any numeric kind fits, negative and fractional ones included; other members are not looked at.
bool fits_task(const Value& object) {
  const Value* ttl = object.find("ttl");
  return absent_or_null(ttl) || ttl->as_u64() != nullptr || ttl->as_i64() != nullptr ||
         ttl->as_f64() != nullptr;
}

}  // namespace detail

void LineSplitter::feed(std::string_view bytes) {
  // Drop what was handed out before growing, so a long run of short lines keeps the buffer small
  // while a long line is only ever appended to.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    // scan_ is kept relative to the new start, so bytes already searched are not searched again.
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

// scan_ lets a line split over many feeds be searched once: feeding "ab" sets scan_ to 2, and
// after feeding "c\n" the search starts at 2, finds the LF at 3 and hands out "abc".
std::optional<std::string> LineSplitter::next() {
  while (true) {
    const std::size_t lf = buffer_.find('\n', scan_);
    if (lf == std::string::npos) {
      scan_ = buffer_.size();
      return std::nullopt;
    }
    std::string line = buffer_.substr(start_, lf - start_);
    start_ = scan_ = lf + 1;
    // Lines that tidy empties, blank ones or a lone CR, are dropped and the search continues past
    // them.
    if (auto tidied = tidy(std::move(line))) return tidied;
  }
}

// Resets all state so the splitter can take a new stream; unlike next, it needs no LF.
std::optional<std::string> LineSplitter::finish() {
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = scan_ = 0;
  return tidy(std::move(rest));
}

// The CR is removed before the emptiness check, so "\r" is skipped; the mark is removed after that
// check, so a line holding only the mark comes back as an empty string.
std::optional<std::string> LineSplitter::tidy(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return std::nullopt;
  if (line.size() >= bom.size() && line.starts_with(bom)) line.erase(0, bom.size());
  return line;
}

Message classify(std::string_view line) {
  auto parsed = json::parse(line);
  // Only a JSON reader failure sets reader_failed; every later Unreadable is a well-formed value
  // that is no message.
  if (!parsed) return Unreadable{json::to_text(parsed.error()), true};
  Value v = std::move(*parsed);
  if (v.as_object() == nullptr) return Unreadable{"a JSON-RPC message must be an object", false};
  const Value* jsonrpc = v.find("jsonrpc");
  const Value* method = v.find("method");
  const std::string* method_text = method == nullptr ? nullptr : method->as_string();
  const Value* id = v.find("id");
  const Value* params = v.find("params");

  std::string_view reason;
  if (text(jsonrpc) && *jsonrpc->as_string() == "2.0") {
    // A method with absent, null or object params is a request when its id is usable and a
    // notification otherwise, so an id of true turns it into a notification.
    if (method_text != nullptr && (absent_or_null(params) || object(params))) {
      std::string name = *method_text;
      if (auto request_id = as_request_id(id)) {
        return Request{std::move(*request_id), std::move(name), std::move(v)};
      }
      return Notification{std::move(name), std::move(v)};
    }
    // A response needs both a usable id and an object "result"; a result of any other kind falls
    // through.
    if (auto response_id = as_request_id(id); response_id && object(v.find("result"))) {
      return Response{std::move(*response_id), std::move(v)};
    }
    if (fits_error_object(v.find("error"))) {
      // An error reply keeps a usable id, or none when the id is missing or null; any other id
      // sends the line to the checks below.
      auto error_id = as_request_id(id);
      if (error_id || absent_or_null(id)) return ErrorResponse{std::move(error_id), std::move(v)};
    }
    reason = "not a JSON-RPC 2.0 request, notification or response";
  } else {
    reason = "\"jsonrpc\" is not \"2.0\"";
  }

  // Reached only by lines that broke a rule above. A method-only object naming nothing listed,
  // such as {"method":"x"}, is skipped with a trace, while a listed name gets Unreadable.
  if (method_text != nullptr) {
    const bool known_notification = listed(standard_notifications, *method_text);
    if (id == nullptr && !known_notification && !listed(transport_requests, *method_text)) {
      return Skipped{*method_text, true};
    }
    // With an id, only unknown "notifications/" methods are skipped silently; other methods fall
    // to Unreadable.
    if (id != nullptr && method_text->starts_with("notifications/") && !known_notification) {
      return Skipped{*method_text, false};
    }
  }
  return Unreadable{std::string(reason), false};
}

Value take_params(Value& message) {
  Value* found = message.find("params");
  // The message keeps a moved-from "params" member.
  return found == nullptr ? Value() : std::move(*found);
}

std::optional<CancelledParams> read_cancellation(Value params) {
  // The reader's error is dropped; callers learn only that the params did not fit.
  auto read = read_params<CancelledParams>(std::move(params));
  if (!read) return std::nullopt;
  return std::move(*read);
}

namespace {

// The one text item of a tool call's content.
struct TextContent {
  // Views into the result's text, so a TextContent must be written before that text changes.
  std::string_view type;
  std::string_view text;
};
constexpr std::string_view json_name(const TextContent*) {
  return "TextContent";
}
constexpr auto json_fields(const TextContent*) {
  using detail::written_field;
  return std::tuple{written_field("type", &TextContent::type),
                    written_field("text", &TextContent::text)};
}

}  // namespace

void json_write(json::Writer& w, const CallToolResult& result) {
  w.begin_object();
  w.plain_key("content");
  w.begin_array();
  json::write(w, TextContent{"text", result.text});
  w.end_array();
  w.plain_key("isError");
  // Written as false in every case; a failed call is sent as an error reply instead.
  w.boolean(false);
  w.end_object();
}

namespace detail {

void begin_reply(json::Writer& w, const RequestId& id, std::string_view body_key) {
  w.begin_object();
  w.plain_key("jsonrpc");
  w.string("2.0");
  w.plain_key("id");
  json::write(w, id);
  // Leaves the writer just after the body key: the caller writes the body and then calls
  // end_reply.
  w.plain_key(body_key);
}

void end_reply(json::Writer& w, std::string& line) {
  w.end_object();
  // The line feed goes straight into the string the writer fills, after its closing brace.
  line.push_back('\n');
}

std::size_t reply_room(const RequestId& id, std::size_t result) {
  // {"jsonrpc":"2.0","id":,"result":} and the line feed take 34 bytes.
  const auto* text_id = std::get_if<std::string>(&id);
  // An integer id takes at most 20 bytes, a sign and 19 digits; a text id takes its size plus 8
  // for quotes and escapes. For example, id "abc" with a 100-byte result reserves 40 + 11 + 100 =
  // 151.
  return 40 + (text_id == nullptr ? 20 : text_id->size() + 8) + result;
}

}  // namespace detail

Reply error_reply(const RequestId& id, ErrorData error) {
  Reply reply;
  // The 64 bytes beyond the message leave room for the code and the other members; data is not
  // counted.
  reply.line.reserve(detail::reply_room(id, error.message.size() + 64));
  json::Writer w(reply.line);
  detail::begin_reply(w, id, "error");
  json::write(w, error);
  detail::end_reply(w, reply.line);
  // Set only after writing, so result_at stays 0 and result_json returns empty.
  reply.error = std::move(error);
  return reply;
}

const std::string& parse_error_line() {
  // Built once on the first call; C++ makes the static's initialisation thread-safe. The line
  // carries no "id" member.
  static const std::string line = [] {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.plain_key("jsonrpc");
    w.string("2.0");
    w.plain_key("error");
    json::write(w, ErrorData{-32700, "Parse error", std::nullopt});
    detail::end_reply(w, out);
    return out;
  }();
  return line;
}

std::string_view negotiated_version(std::string_view server, std::string_view client) {
  // string_view compares bytes as unsigned char: the bytewise order of UTF-8 texts.
  return client < server ? client : server;
}

}  // namespace platform::mcp

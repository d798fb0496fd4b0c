// platform/mcp/message.cpp - framing, the JSON-RPC message kinds and the MCP params shapes.
#include "platform/mcp/message.hpp"

#include <array>
#include <limits>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace platform::mcp {
namespace {

using json::Value;

constexpr std::string_view bom = "\xEF\xBB\xBF";

// Member rules of the params shapes: optional members may also be null.
bool absent_or_null(const Value* v) {
  return v == nullptr || v->is_null();
}
bool text(const Value* v) {
  return v != nullptr && v->as_string() != nullptr;
}
bool object(const Value* v) {
  return v != nullptr && v->as_object() != nullptr;
}
bool optional_text(const Value* v) {
  return absent_or_null(v) || text(v);
}
bool optional_object(const Value* v) {
  return absent_or_null(v) || object(v);
}
bool optional_bool(const Value* v) {
  return absent_or_null(v) || v->as_bool() != nullptr;
}
bool optional_number(const Value* v) {
  return absent_or_null(v) || v->as_u64() != nullptr || v->as_i64() != nullptr ||
         v->as_f64() != nullptr;
}
bool optional_text_map(const Value* v) {
  if (absent_or_null(v)) return true;
  const json::Object* members = v->as_object();
  if (members == nullptr) return false;
  for (const auto& m : *members) {
    if (m.value.as_string() == nullptr) return false;
  }
  return true;
}
const Value* member(const Value* object, std::string_view key) {
  return object == nullptr ? nullptr : object->find(key);
}

// Every params object may carry "_meta", an object. `p` is null when params are absent or null.
bool meta_fits(const Value* p) {
  return optional_object(member(p, "_meta"));
}

bool fits_anything(const Value* p) {
  return meta_fits(p);
}

bool fits_paginated(const Value* p) {
  return meta_fits(p) && optional_text(member(p, "cursor"));
}

bool fits_implementation(const Value* v) {
  return object(v) && text(v->find("name")) && text(v->find("version")) &&
         optional_text(v->find("title"));
}

bool fits_client_capabilities(const Value* v) {
  if (!object(v)) return false;
  for (std::string_view key : {"experimental", "roots", "sampling", "elicitation", "tasks"}) {
    if (!optional_object(v->find(key))) return false;
  }
  return optional_bool(member(v->find("roots"), "listChanged"));
}

bool fits_initialize(const Value* p) {
  return p != nullptr && meta_fits(p) && text(p->find("protocolVersion")) &&
         fits_client_capabilities(p->find("capabilities")) &&
         fits_implementation(p->find("clientInfo"));
}

bool fits_complete(const Value* p) {
  if (p == nullptr || !meta_fits(p)) return false;
  const Value* ref = p->find("ref");
  if (!object(ref)) return false;
  const Value* type = ref->find("type");
  if (!text(type)) return false;
  const bool ref_fits = (*type->as_string() == "ref/prompt" && text(ref->find("name"))) ||
                        (*type->as_string() == "ref/resource" && text(ref->find("uri")));
  const Value* argument = p->find("argument");
  const Value* context = p->find("context");
  return ref_fits && object(argument) && text(argument->find("name")) &&
         text(argument->find("value")) && optional_object(context) &&
         optional_text_map(member(context, "arguments"));
}

bool fits_set_level(const Value* p) {
  const Value* level = member(p, "level");
  if (!meta_fits(p) || !text(level)) return false;
  for (std::string_view name :
       {"debug", "info", "notice", "warning", "error", "critical", "alert", "emergency"}) {
    if (*level->as_string() == name) return true;
  }
  return false;
}

bool fits_get_prompt(const Value* p) {
  return p != nullptr && meta_fits(p) && text(p->find("name")) &&
         optional_text_map(p->find("arguments"));
}

bool fits_uri(const Value* p) {
  return p != nullptr && meta_fits(p) && text(p->find("uri"));
}

bool fits_call_tool(const Value* p) {
  if (p == nullptr || !meta_fits(p) || !text(p->find("name")) ||
      !optional_object(p->find("arguments"))) {
    return false;
  }
  const Value* task = p->find("task");
  return absent_or_null(task) || (object(task) && optional_number(task->find("ttl")));
}

bool fits_task_id(const Value* p) {
  return p != nullptr && meta_fits(p) && text(p->find("taskId"));
}

struct MethodShape {
  std::string_view name;
  Method method;
  bool (*fits)(const Value* params);
};

constexpr std::array<MethodShape, 17> request_methods{{
    {"ping", Method::ping, fits_anything},
    {"initialize", Method::initialize, fits_initialize},
    {"completion/complete", Method::completion_complete, fits_complete},
    {"logging/setLevel", Method::logging_set_level, fits_set_level},
    {"prompts/get", Method::prompts_get, fits_get_prompt},
    {"prompts/list", Method::prompts_list, fits_paginated},
    {"resources/list", Method::resources_list, fits_paginated},
    {"resources/templates/list", Method::resources_templates_list, fits_paginated},
    {"resources/read", Method::resources_read, fits_uri},
    {"resources/subscribe", Method::resources_subscribe, fits_uri},
    {"resources/unsubscribe", Method::resources_unsubscribe, fits_uri},
    {"tools/call", Method::tools_call, fits_call_tool},
    {"tools/list", Method::tools_list, fits_paginated},
    {"tasks/get", Method::tasks_get, fits_task_id},
    {"tasks/list", Method::tasks_list, fits_paginated},
    {"tasks/result", Method::tasks_result, fits_task_id},
    {"tasks/cancel", Method::tasks_cancel, fits_task_id},
}};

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

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

Method method_for(std::string_view name, const Value* params) {
  for (const auto& shape : request_methods) {
    if (shape.name == name) return shape.fits(params) ? shape.method : Method::custom;
  }
  return Method::custom;
}

}  // namespace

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

namespace {

bool fits_error_object(const Value* v) {
  if (!object(v) || !text(v->find("message"))) return false;
  const Value* code = v->find("code");
  if (code == nullptr) return false;
  if (const std::int64_t* n = code->as_i64()) return *n >= std::numeric_limits<std::int32_t>::min();
  if (const std::uint64_t* n = code->as_u64())
    return *n <= std::numeric_limits<std::int32_t>::max();
  return false;
}

}  // namespace

void LineSplitter::feed(std::string_view bytes) {
  // Drop what was handed out before growing, so a long run of short lines keeps the buffer small
  // while a long line is only ever appended to.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LineSplitter::next() {
  while (true) {
    const std::size_t lf = buffer_.find('\n', scan_);
    if (lf == std::string::npos) {
      scan_ = buffer_.size();
      return std::nullopt;
    }
    std::string line = buffer_.substr(start_, lf - start_);
    start_ = scan_ = lf + 1;
    if (auto tidied = tidy(std::move(line))) return tidied;
  }
}

std::optional<std::string> LineSplitter::finish() {
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = scan_ = 0;
  return tidy(std::move(rest));
}

std::optional<std::string> LineSplitter::tidy(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return std::nullopt;
  if (line.size() >= bom.size() && line.starts_with(bom)) line.erase(0, bom.size());
  return line;
}

Message classify(std::string_view line) {
  Message m;
  auto parsed = json::parse(line);
  if (!parsed) {
    m.reason = json::to_text(parsed.error());
    m.reader_failed = true;
    return m;
  }
  m.value = std::move(*parsed);
  const Value& v = m.value;
  if (v.as_object() == nullptr) {
    m.reason = "a JSON-RPC message must be an object";
    return m;
  }
  const Value* jsonrpc = v.find("jsonrpc");
  const Value* method = v.find("method");
  const std::string* method_text = method == nullptr ? nullptr : method->as_string();
  const Value* id = v.find("id");
  const Value* params = v.find("params");

  if (jsonrpc != nullptr && jsonrpc->as_string() != nullptr && *jsonrpc->as_string() == "2.0") {
    if (method_text != nullptr && optional_object(params)) {
      m.method_name = *method_text;
      if (auto request_id = as_request_id(id)) {
        m.kind = Message::Kind::request;
        m.id = std::move(request_id);
        m.method = method_for(*method_text, absent_or_null(params) ? nullptr : params);
      } else {
        m.kind = Message::Kind::notification;
      }
      return m;
    }
    if (auto response_id = as_request_id(id); response_id && object(v.find("result"))) {
      m.kind = Message::Kind::response;
      m.id = std::move(response_id);
      return m;
    }
    if (fits_error_object(v.find("error"))) {
      auto error_id = as_request_id(id);
      if (error_id || absent_or_null(id)) {
        m.kind = Message::Kind::error_response;
        m.id = std::move(error_id);
        return m;
      }
    }
    m.reason = "not a JSON-RPC 2.0 request, notification or response";
  } else {
    m.reason = "\"jsonrpc\" is not \"2.0\"";
  }

  if (method_text != nullptr) {
    const bool known_notification = listed(standard_notifications, *method_text);
    if (id == nullptr && !known_notification && !listed(transport_requests, *method_text)) {
      m.kind = Message::Kind::skipped;
      m.method_name = *method_text;
      m.traced = true;
    } else if (id != nullptr && method_text->starts_with("notifications/") && !known_notification) {
      m.kind = Message::Kind::skipped;
      m.method_name = *method_text;
    }
  }
  return m;
}

std::optional<Cancellation> read_cancellation(const Message& message) {
  const Value* params = message.value.find("params");
  if (params == nullptr || !meta_fits(params)) return std::nullopt;
  auto id = as_request_id(params->find("requestId"));
  const Value* reason = params->find("reason");
  if (!id || !optional_text(reason)) return std::nullopt;
  Cancellation c{std::move(*id), std::nullopt};
  if (!absent_or_null(reason)) c.reason = *reason->as_string();
  return c;
}

namespace {

// Moves a member out of `params`: absent when it is missing or null.
std::optional<Value> take_optional(Value& params, std::string_view key) {
  Value* member = params.find(key);
  if (absent_or_null(member)) return std::nullopt;
  return std::move(*member);
}

}  // namespace

TypedRequest take_request(Message& message) {
  Value* found = message.value.find("params");
  Value params = found == nullptr ? Value() : std::move(*found);
  // `classify` sorted these methods by the shape of their params, so the members are there.
  switch (message.method) {
    case Method::initialize: {
      std::string version = *params.find("protocolVersion")->as_string();
      return InitializeParams{std::move(version), std::move(params)};
    }
    case Method::tools_call: {
      std::string name = std::move(*params.find("name")->as_string());
      std::optional<Value> arguments = take_optional(params, "arguments");
      std::optional<Value> task = take_optional(params, "task");
      return CallToolParams{std::move(name), std::move(arguments), std::move(task)};
    }
    default:
      return Request{message.method, std::move(message.method_name), std::move(params)};
  }
}

void append_id(std::string& out, const RequestId& id) {
  if (const auto* n = std::get_if<std::int64_t>(&id)) {
    out += std::to_string(*n);
  } else {
    json::append_quoted(out, std::get<std::string>(id));
  }
}

namespace {

std::string result_head(const RequestId& id) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  append_id(out, id);
  out += R"(,"result":)";
  return out;
}

constexpr std::string_view text_content_head = R"({"content":[{"type":"text","text":)";
constexpr std::string_view text_content_tail = R"(}],"isError":false})";
constexpr std::string_view text_reply_tail = "}],\"isError\":false}}\n";

}  // namespace

std::string encode_result(const RequestId& id, std::string_view result) {
  std::string out = result_head(id);
  out += result;
  out += "}\n";
  return out;
}

std::string to_json(const InitializeResult& result) {
  std::string out = R"({"protocolVersion":)";
  json::append_quoted(out, result.protocol_version);
  out += R"(,"capabilities":{)";
  if (result.capabilities.tools) out += R"("tools":{})";
  out += R"(},"serverInfo":{"name":)";
  json::append_quoted(out, result.server_name);
  out += R"(,"version":)";
  json::append_quoted(out, result.server_version);
  out += '}';
  if (result.instructions) {
    out += R"(,"instructions":)";
    json::append_quoted(out, *result.instructions);
  }
  out += '}';
  return out;
}

std::string encode_result(const RequestId& id, const InitializeResult& result) {
  return encode_result(id, to_json(result));
}

std::string to_json(const CallToolResult& result) {
  return json::quoted_between(text_content_head, result.text, text_content_tail);
}

std::string encode_result(const RequestId& id, const CallToolResult& result) {
  std::string head = result_head(id);
  head += text_content_head;
  // One buffer of the reply's size: the text, often large, is escaped straight into it.
  return json::quoted_between(head, result.text, text_reply_tail);
}

std::string encode_error(const RequestId& id, const ErrorData& error) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  append_id(out, id);
  out += R"(,"error":{"code":)";
  out += std::to_string(error.code);
  out += R"(,"message":)";
  json::append_quoted(out, error.message);
  if (error.data) {
    out += R"(,"data":)";
    out += json::to_compact(*error.data);
  }
  out += "}}\n";
  return out;
}

std::string parse_error_reply() {
  return "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n";
}

std::string_view negotiated_version(std::string_view server, std::string_view client) {
  // string_view compares bytes as unsigned char: the bytewise order of UTF-8 texts.
  return client < server ? client : server;
}

}  // namespace platform::mcp

// platform/mcp/protocol.hpp - the records of the protocol: ids, errors, the params of every request
// method, the results, and what a handler is told of each request. Each record's field table
// stands beside it; reading a params record is the shape check of its method.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/json/found_kind.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace platform::mcp {

/// A JSON-RPC request id: an integer that fits i64, or a string; replies echo it in its type.
using RequestId = std::variant<std::int64_t, std::string>;

/// The value as a request id: a string, or an integer that fits i64; none for anything else.
[[nodiscard]] std::optional<RequestId> as_request_id(const json::Value* value);

namespace detail {
// The rows of the tables below. A required member must occur, and null does not fit it; an
// optional one may be missing or null (none), and is left out of the write form when none.
template <class R, class M>
constexpr json::Field<R, M> required_field(std::string_view key, M R::*member) {
  return {.key = key, .member = member, .required = true};
}
template <class R, class M>
constexpr json::Field<R, std::optional<M>> optional_field(std::string_view key,
                                                          std::optional<M> R::*member) {
  return {.key = key, .member = member, .null_as_absent = true, .omit = json::Omit::when_none};
}
// A member of a result that is always written.
template <class R, class M>
constexpr json::Field<R, M> written_field(std::string_view key, M R::*member) {
  return {.key = key, .member = member};
}
}  // namespace detail

/// The error member of a reply: code, message and optional data (written after "message").
struct ErrorData {
  std::int32_t code = 0;
  std::string message;
  std::optional<json::Value> data;
};
constexpr std::string_view json_name(const ErrorData*) {
  return "ErrorData";
}
constexpr auto json_fields(const ErrorData*) {
  using detail::written_field;
  return std::tuple{written_field("code", &ErrorData::code),
                    written_field("message", &ErrorData::message),
                    detail::optional_field("data", &ErrorData::data)};
}

/// A value already written as JSON text (a kept compact schema), written into a message as it is.
struct RawJson {
  std::string_view text;
};
inline void json_write(json::Writer& w, const RawJson& raw) {
  w.raw(raw.text);
}

// The kinds of value that the params records take besides texts, flags and records. Each reads
// itself, and any other value does not fit it.

struct Reference;

namespace detail {
bool fits_text_map(const json::Value& object);
bool fits_logging_level(std::string_view name);
bool read_reference(const json::Value& object, Reference& out);
bool fits_task(const json::Value& object);
// "invalid type: {found}, expected {expected}" for the reader's current value.
template <class In>
bool fail_kind(In& r, std::string_view expected) {
  json::Scalar found;
  if (!r.scalar(found)) return false;
  return r.fail_at(json::invalid_type_message(json::describe_found(found), expected));
}
// The reader's current value moved into `out` when it is an object.
template <class In>
bool read_object(In& r, json::Value& out) {
  if (r.peek() != '{') return fail_kind(r, "a map");
  return r.value(out);
}
}  // namespace detail

/// Any JSON object, kept whole.
struct AnyObject {
  json::Value value;
};
template <class In>
bool json_read(In& r, AnyObject& out) {
  return detail::read_object(r, out.value);
}

/// Record R given as a JSON object (never in its array form).
template <json::Record R>
struct ObjectOf {
  R fields;
};
template <class In, class R>
bool json_read(In& r, ObjectOf<R>& out) {
  json::Value object;
  if (!detail::read_object(r, object)) return false;
  auto fields = json::from_object<R>(std::move(object));
  if (!fields) return r.fail_at(fields.error().message);
  out.fields = std::move(*fields);
  return true;
}

/// A JSON object whose members are all texts; not kept.
struct TextMap {};
template <class In>
bool json_read(In& r, TextMap&) {
  json::Value object;
  if (!detail::read_object(r, object)) return false;
  return detail::fits_text_map(object) || r.fail_at("a member that is no text");
}

/// A logging level: "debug", "info", "notice", "warning", "error", "critical", "alert" or
/// "emergency".
struct LoggingLevel {
  std::string name;
};
template <class In>
bool json_read(In& r, LoggingLevel& out) {
  if (r.peek() != '"') return detail::fail_kind(r, "a logging level");
  json::Value text;
  if (!r.value(text)) return false;
  out.name = std::move(*text.as_string());
  return detail::fits_logging_level(out.name) || r.fail_at("an unknown logging level");
}

/// What a completion refers to, {"type":"ref/prompt","name":TEXT} or
/// {"type":"ref/resource","uri":TEXT}: the type and that text are kept.
struct Reference {
  std::string type;
  std::string name_or_uri;
};
template <class In>
bool json_read(In& r, Reference& out) {
  json::Value object;
  if (!detail::read_object(r, object)) return false;
  return detail::read_reference(object, out) || r.fail_at("an unknown reference");
}

/// The "task" of a tool call: an object whose "ttl", unless absent or null, is a number; kept
/// whole.
struct TaskRequest {
  json::Value value;
};
template <class In>
bool json_read(In& r, TaskRequest& out) {
  if (!detail::read_object(r, out.value)) return false;
  return detail::fits_task(out.value) || r.fail_at("a ttl that is no number");
}

/// A request id given as a member.
struct IdMember {
  RequestId id;
};
template <class In>
bool json_read(In& r, IdMember& out) {
  json::Value value;
  if (!r.value(value)) return false;
  auto id = as_request_id(&value);
  if (!id) return r.fail_at("a request id that is neither a text nor a 64-bit integer");
  out.id = std::move(*id);
  return true;
}

namespace detail {
// "_meta" of a params record: every params object may carry it.
template <class R>
constexpr auto meta_field(std::optional<AnyObject> R::*member) {
  return optional_field("_meta", member);
}
}  // namespace detail

// The params records of the request methods. A request without params, or with null params, is
// read as one with the empty object.

/// The params of "ping".
struct NoParams {
  std::optional<AnyObject> meta;
};
constexpr std::string_view json_name(const NoParams*) {
  return "NoParams";
}
constexpr auto json_fields(const NoParams*) {
  return std::tuple{detail::meta_field(&NoParams::meta)};
}

/// The params of the list methods: an optional text "cursor".
struct PaginatedParams {
  std::optional<AnyObject> meta;
  std::optional<std::string> cursor;
};
constexpr std::string_view json_name(const PaginatedParams*) {
  return "PaginatedParams";
}
constexpr auto json_fields(const PaginatedParams*) {
  return std::tuple{detail::meta_field(&PaginatedParams::meta),
                    detail::optional_field("cursor", &PaginatedParams::cursor)};
}

/// A party's name and version, as "clientInfo" and "serverInfo" give them.
struct Implementation {
  std::string name;
  std::string version;
  std::optional<std::string> title;
};
constexpr std::string_view json_name(const Implementation*) {
  return "Implementation";
}
constexpr auto json_fields(const Implementation*) {
  return std::tuple{detail::required_field("name", &Implementation::name),
                    detail::required_field("version", &Implementation::version),
                    detail::optional_field("title", &Implementation::title)};
}

/// The "roots" capability of a client.
struct RootsCapability {
  std::optional<bool> list_changed;
};
constexpr std::string_view json_name(const RootsCapability*) {
  return "RootsCapability";
}
constexpr auto json_fields(const RootsCapability*) {
  return std::tuple{detail::optional_field("listChanged", &RootsCapability::list_changed)};
}

/// What a client declares it can do.
struct ClientCapabilities {
  std::optional<AnyObject> experimental;
  std::optional<ObjectOf<RootsCapability>> roots;
  std::optional<AnyObject> sampling;
  std::optional<AnyObject> elicitation;
  std::optional<AnyObject> tasks;
};
constexpr std::string_view json_name(const ClientCapabilities*) {
  return "ClientCapabilities";
}
constexpr auto json_fields(const ClientCapabilities*) {
  return std::tuple{detail::optional_field("experimental", &ClientCapabilities::experimental),
                    detail::optional_field("roots", &ClientCapabilities::roots),
                    detail::optional_field("sampling", &ClientCapabilities::sampling),
                    detail::optional_field("elicitation", &ClientCapabilities::elicitation),
                    detail::optional_field("tasks", &ClientCapabilities::tasks)};
}

/// The params of "initialize".
struct InitializeParams {
  std::optional<AnyObject> meta;
  std::string protocol_version;
  ObjectOf<ClientCapabilities> capabilities;
  ObjectOf<Implementation> client_info;
};
constexpr std::string_view json_name(const InitializeParams*) {
  return "InitializeParams";
}
constexpr auto json_fields(const InitializeParams*) {
  return std::tuple{detail::meta_field(&InitializeParams::meta),
                    detail::required_field("protocolVersion", &InitializeParams::protocol_version),
                    detail::required_field("capabilities", &InitializeParams::capabilities),
                    detail::required_field("clientInfo", &InitializeParams::client_info)};
}

/// The argument a completion is asked for.
struct CompleteArgument {
  std::string name;
  std::string value;
};
constexpr std::string_view json_name(const CompleteArgument*) {
  return "CompleteArgument";
}
constexpr auto json_fields(const CompleteArgument*) {
  return std::tuple{detail::required_field("name", &CompleteArgument::name),
                    detail::required_field("value", &CompleteArgument::value)};
}

/// What a completion is told of the other arguments.
struct CompleteContext {
  std::optional<TextMap> arguments;
};
constexpr std::string_view json_name(const CompleteContext*) {
  return "CompleteContext";
}
constexpr auto json_fields(const CompleteContext*) {
  return std::tuple{detail::optional_field("arguments", &CompleteContext::arguments)};
}

/// The params of "completion/complete".
struct CompleteParams {
  std::optional<AnyObject> meta;
  Reference ref;
  ObjectOf<CompleteArgument> argument;
  std::optional<ObjectOf<CompleteContext>> context;
};
constexpr std::string_view json_name(const CompleteParams*) {
  return "CompleteParams";
}
constexpr auto json_fields(const CompleteParams*) {
  return std::tuple{detail::meta_field(&CompleteParams::meta),
                    detail::required_field("ref", &CompleteParams::ref),
                    detail::required_field("argument", &CompleteParams::argument),
                    detail::optional_field("context", &CompleteParams::context)};
}

/// The params of "logging/setLevel".
struct SetLevelParams {
  std::optional<AnyObject> meta;
  LoggingLevel level;
};
constexpr std::string_view json_name(const SetLevelParams*) {
  return "SetLevelParams";
}
constexpr auto json_fields(const SetLevelParams*) {
  return std::tuple{detail::meta_field(&SetLevelParams::meta),
                    detail::required_field("level", &SetLevelParams::level)};
}

/// The params of "prompts/get".
struct GetPromptParams {
  std::optional<AnyObject> meta;
  std::string name;
  std::optional<TextMap> arguments;
};
constexpr std::string_view json_name(const GetPromptParams*) {
  return "GetPromptParams";
}
constexpr auto json_fields(const GetPromptParams*) {
  return std::tuple{detail::meta_field(&GetPromptParams::meta),
                    detail::required_field("name", &GetPromptParams::name),
                    detail::optional_field("arguments", &GetPromptParams::arguments)};
}

/// The params of "resources/read", "resources/subscribe" and "resources/unsubscribe".
struct ResourceParams {
  std::optional<AnyObject> meta;
  std::string uri;
};
constexpr std::string_view json_name(const ResourceParams*) {
  return "ResourceParams";
}
constexpr auto json_fields(const ResourceParams*) {
  return std::tuple{detail::meta_field(&ResourceParams::meta),
                    detail::required_field("uri", &ResourceParams::uri)};
}

/// The params of "tools/call": the tool name as sent, and its "arguments" and the "task" it
/// asks for, each none when absent or null.
struct CallToolParams {
  std::optional<AnyObject> meta;
  std::string name;
  std::optional<AnyObject> arguments;
  std::optional<TaskRequest> task;
};
constexpr std::string_view json_name(const CallToolParams*) {
  return "CallToolParams";
}
constexpr auto json_fields(const CallToolParams*) {
  return std::tuple{detail::meta_field(&CallToolParams::meta),
                    detail::required_field("name", &CallToolParams::name),
                    detail::optional_field("arguments", &CallToolParams::arguments),
                    detail::optional_field("task", &CallToolParams::task)};
}

/// The params of "tasks/get", "tasks/result" and "tasks/cancel".
struct TaskParams {
  std::optional<AnyObject> meta;
  std::string task_id;
};
constexpr std::string_view json_name(const TaskParams*) {
  return "TaskParams";
}
constexpr auto json_fields(const TaskParams*) {
  return std::tuple{detail::meta_field(&TaskParams::meta),
                    detail::required_field("taskId", &TaskParams::task_id)};
}

/// The params of "notifications/cancelled": the id of the request to cancel and why.
struct CancelledParams {
  std::optional<AnyObject> meta;
  IdMember request_id;
  std::optional<std::string> reason;
};
constexpr std::string_view json_name(const CancelledParams*) {
  return "CancelledParams";
}
constexpr auto json_fields(const CancelledParams*) {
  return std::tuple{detail::meta_field(&CancelledParams::meta),
                    detail::required_field("requestId", &CancelledParams::request_id),
                    detail::optional_field("reason", &CancelledParams::reason)};
}

/// A request method of the protocol: its name and the record its params are read into.
template <class Params>
struct Method {
  std::string_view name;
};

/// The request methods of the protocol.
namespace method {
inline constexpr Method<NoParams> ping{"ping"};
inline constexpr Method<InitializeParams> initialize{"initialize"};
inline constexpr Method<CompleteParams> completion_complete{"completion/complete"};
inline constexpr Method<SetLevelParams> logging_set_level{"logging/setLevel"};
inline constexpr Method<GetPromptParams> prompts_get{"prompts/get"};
inline constexpr Method<PaginatedParams> prompts_list{"prompts/list"};
inline constexpr Method<PaginatedParams> resources_list{"resources/list"};
inline constexpr Method<PaginatedParams> resources_templates_list{"resources/templates/list"};
inline constexpr Method<ResourceParams> resources_read{"resources/read"};
inline constexpr Method<ResourceParams> resources_subscribe{"resources/subscribe"};
inline constexpr Method<ResourceParams> resources_unsubscribe{"resources/unsubscribe"};
inline constexpr Method<CallToolParams> tools_call{"tools/call"};
inline constexpr Method<PaginatedParams> tools_list{"tools/list"};
inline constexpr Method<TaskParams> tasks_get{"tasks/get"};
inline constexpr Method<PaginatedParams> tasks_list{"tasks/list"};
inline constexpr Method<TaskParams> tasks_result{"tasks/result"};
inline constexpr Method<TaskParams> tasks_cancel{"tasks/cancel"};
}  // namespace method

// The results.

/// The empty result {}.
struct EmptyResult {};
constexpr std::string_view json_name(const EmptyResult*) {
  return "EmptyResult";
}
constexpr auto json_fields(const EmptyResult*) {
  return std::tuple<>{};
}

/// The "tools" capability of a server: {} (no "listChanged").
struct ToolsCapability {};
constexpr std::string_view json_name(const ToolsCapability*) {
  return "ToolsCapability";
}
constexpr auto json_fields(const ToolsCapability*) {
  return std::tuple<>{};
}

/// What a server declares it can do; a capability that is none is left out.
struct ServerCapabilities {
  std::optional<ToolsCapability> tools;
};
constexpr std::string_view json_name(const ServerCapabilities*) {
  return "ServerCapabilities";
}
constexpr auto json_fields(const ServerCapabilities*) {
  return std::tuple{detail::optional_field("tools", &ServerCapabilities::tools)};
}

/// The result of "initialize": {"protocolVersion":..,"capabilities":{..},"serverInfo":{"name":..,
/// "version":..}}, with "instructions" last when present.
struct InitializeResult {
  std::string protocol_version;
  ServerCapabilities capabilities;
  Implementation server_info;
  std::optional<std::string> instructions;
};
constexpr std::string_view json_name(const InitializeResult*) {
  return "InitializeResult";
}
constexpr auto json_fields(const InitializeResult*) {
  return std::tuple{detail::written_field("protocolVersion", &InitializeResult::protocol_version),
                    detail::written_field("capabilities", &InitializeResult::capabilities),
                    detail::written_field("serverInfo", &InitializeResult::server_info),
                    detail::optional_field("instructions", &InitializeResult::instructions)};
}

/// The completion of a "completion/complete" result.
struct Completion {
  std::vector<std::string> values;
};
constexpr std::string_view json_name(const Completion*) {
  return "Completion";
}
constexpr auto json_fields(const Completion*) {
  return std::tuple{detail::written_field("values", &Completion::values)};
}

/// The result of "completion/complete": {"completion":{"values":[..]}}.
struct CompleteResult {
  Completion completion;
};
constexpr std::string_view json_name(const CompleteResult*) {
  return "CompleteResult";
}
constexpr auto json_fields(const CompleteResult*) {
  return std::tuple{detail::written_field("completion", &CompleteResult::completion)};
}

/// The result of "prompts/list": {"prompts":[..]}, no "nextCursor".
struct ListPromptsResult {
  std::vector<json::Value> prompts;
};
constexpr std::string_view json_name(const ListPromptsResult*) {
  return "ListPromptsResult";
}
constexpr auto json_fields(const ListPromptsResult*) {
  return std::tuple{detail::written_field("prompts", &ListPromptsResult::prompts)};
}

/// The result of "resources/list": {"resources":[..]}, no "nextCursor".
struct ListResourcesResult {
  std::vector<json::Value> resources;
};
constexpr std::string_view json_name(const ListResourcesResult*) {
  return "ListResourcesResult";
}
constexpr auto json_fields(const ListResourcesResult*) {
  return std::tuple{detail::written_field("resources", &ListResourcesResult::resources)};
}

/// The result of "resources/templates/list": {"resourceTemplates":[..]}, no "nextCursor".
struct ListResourceTemplatesResult {
  std::vector<json::Value> resource_templates;
};
constexpr std::string_view json_name(const ListResourceTemplatesResult*) {
  return "ListResourceTemplatesResult";
}
constexpr auto json_fields(const ListResourceTemplatesResult*) {
  return std::tuple{
      detail::written_field("resourceTemplates", &ListResourceTemplatesResult::resource_templates)};
}

/// One tool as "tools/list" lists it, {"name":..,"description":..,"inputSchema":..}: its texts and
/// its schema live as long as the program.
struct ListedTool {
  std::string_view name;
  std::string_view description;
  RawJson input_schema;
};
constexpr std::string_view json_name(const ListedTool*) {
  return "ListedTool";
}
constexpr auto json_fields(const ListedTool*) {
  return std::tuple{detail::written_field("name", &ListedTool::name),
                    detail::written_field("description", &ListedTool::description),
                    detail::written_field("inputSchema", &ListedTool::input_schema)};
}

/// The result of "tools/list": {"tools":[..]}, no "nextCursor". `size` is the length of its
/// compact JSON when known (0 when not), so that its reply is written into one buffer.
struct ListToolsResult {
  std::vector<ListedTool> tools;
  std::size_t size = 0;
};
constexpr std::string_view json_name(const ListToolsResult*) {
  return "ListToolsResult";
}
constexpr auto json_fields(const ListToolsResult*) {
  return std::tuple{detail::written_field("tools", &ListToolsResult::tools)};
}

/// A successful "tools/call" result, one text item and "isError" false, nothing else:
/// {"content":[{"type":"text","text":TEXT}],"isError":false}.
struct CallToolResult {
  std::string text;
};
void json_write(json::Writer& w, const CallToolResult& result);

/// What a tool call yields: its result, or the error of its reply.
using CallToolOutcome = std::expected<CallToolResult, ErrorData>;

/// Handed to the handler with each request. The cancellation flag is raised by
/// "notifications/cancelled"; nothing is obliged to look at it.
struct RequestContext {
  RequestId id;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

}  // namespace platform::mcp

// src/arguments.cpp - reading argument values and generating input schemas.
#include "src/arguments.hpp"

#include <limits>

#include "platform/json/found_kind.hpp"

namespace corvane {

namespace {

using platform::json::Value;

constexpr std::string_view schema_dialect = "https://json-schema.org/draft/2020-12/schema";

std::string invalid_type(const Value& value, std::string_view expected) {
  return platform::json::invalid_type_message(platform::json::describe_found(value), expected);
}

bool is_required(ArgKind kind) {
  return kind == ArgKind::required_text || kind == ArgKind::required_u32;
}

// Builds one property schema. For example, an optional u32 gives the type ["integer","null"], the
// format "uint32", the minimum 0, its description and the default null.
Value field_schema(const ArgFieldInfo& field) {
  Value schema{platform::json::Object{}};
  switch (field.kind) {
    case ArgKind::required_text:
      schema.set("type", "string");
      break;
    case ArgKind::optional_text:
      schema.set("type", platform::json::Array{"string", "null"});
      break;
    case ArgKind::required_u32:
    case ArgKind::optional_u32:
      // The merged case only picks the type; both u32 kinds then get the same format and minimum.
      if (field.kind == ArgKind::required_u32) {
        schema.set("type", "integer");
      } else {
        schema.set("type", platform::json::Array{"integer", "null"});
      }
      schema.set("format", "uint32");
      schema.set("minimum", std::uint64_t{0});
      break;
  }
  schema.set("description", field.description);
  if (!is_required(field.kind)) schema.set("default", nullptr);
  return schema;
}

}  // namespace

namespace arguments_internal {

// Moves the string out of `value`, so `value` must not be read as that text again. Returns nothing
// on success and the mismatch message otherwise; `out` is left as it was on failure.
std::optional<std::string> read_text(Value& value, std::string& out) {
  std::string* text = value.as_string();
  if (text == nullptr) return invalid_type(value, "a string");
  out = std::move(*text);
  return std::nullopt;
}

// A null clears `out` instead of keeping whatever it held before.
std::optional<std::string> read_optional_text(Value& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string* text = value.as_string();
  if (text == nullptr) return invalid_type(value, "a string");
  out = std::move(*text);
  return std::nullopt;
}

// A value `as_u64` accepts is range-checked: 4294967296 fails as an invalid value, not a type
// error. A value only `as_i64` accepts, such as -1, is also an invalid value. Anything else, such
// as "5" or a string, is an invalid type.
std::optional<std::string> read_u32(const Value& value, std::uint32_t& out) {
  if (const std::uint64_t* n = value.as_u64()) {
    if (*n > std::numeric_limits<std::uint32_t>::max()) {
      return platform::json::invalid_value_message(platform::json::describe_found(value), "u32");
    }
    out = static_cast<std::uint32_t>(*n);
    return std::nullopt;
  }
  if (value.as_i64() != nullptr) {
    return platform::json::invalid_value_message(platform::json::describe_found(value), "u32");
  }
  return invalid_type(value, "u32");
}

// Delegates to `read_u32` so both share the same messages; `out` keeps its old value when that
// fails.
std::optional<std::string> read_optional_u32(const Value& value,
                                             std::optional<std::uint32_t>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::uint32_t n = 0;
  if (auto misfit = read_u32(value, n)) return misfit;
  out = n;
  return std::nullopt;
}

std::string not_an_object_message(const Value& value, std::string_view record) {
  return invalid_type(value, "struct " + std::string(record));
}

std::string missing_field(std::string_view key) {
  return platform::json::missing_field_message(key);
}

}  // namespace arguments_internal

// "properties" and "required" are created only on the first field that needs them, so an empty
// table yields just "type", "title" and "$schema". Required keys keep the table's order.
Value generate_input_schema(std::string_view title, std::span<const ArgFieldInfo> fields) {
  Value schema{platform::json::Object{}};
  schema.set("type", "object");
  for (const ArgFieldInfo& field : fields) {
    if (schema.find("properties") == nullptr) schema.set("properties", platform::json::Object{});
    schema.find("properties")->set(std::string(field.key), field_schema(field));
    if (is_required(field.kind)) {
      if (schema.find("required") == nullptr) schema.set("required", platform::json::Array{});
      schema.find("required")->as_array()->emplace_back(field.key);
    }
  }
  if (schema.find("title") == nullptr) schema.set("title", title);
  schema.set("$schema", schema_dialect);
  return schema;
}

}  // namespace corvane

/*
 * Builds the JSON Schema object of a record: member_schema makes each property's object and
 * record_schema gathers them. Both rely on Value::set appending new keys, so keys come out in the
 * order they are set.
 */
#include "platform/json/schema.hpp"

namespace platform::json {

namespace {

constexpr std::string_view schema_dialect = "https://json-schema.org/draft/2020-12/schema";

Value member_schema(const SchemaMember& member) {
  Value schema{Object{}};
  // Only two types exist, so any member that is not a string is an integer; a nullable string gets
  // "type": ["string", "null"].
  const std::string_view type = member.type == SchemaType::string ? "string" : "integer";
  if (member.nullable) {
    schema.set("type", Array{type, "null"});
  } else {
    schema.set("type", type);
  }
  if (member.type == SchemaType::uint32) {
    schema.set("format", "uint32");
    schema.set("minimum", std::uint64_t{0});
  }
  schema.set("description", member.description);
  if (!member.required) schema.set("default", nullptr);
  return schema;
}

}  // namespace

Value record_schema(std::string_view title, std::span<const SchemaMember> members) {
  Value schema{Object{}};
  schema.set("type", "object");
  for (const SchemaMember& member : members) {
    // "properties" is created at the first member, so a record with no members has no "properties"
    // key; "required" likewise appears only with a required member.
    if (schema.find("properties") == nullptr) schema.set("properties", Object{});
    schema.find("properties")->set(std::string(member.key), member_schema(member));
    if (member.required) {
      if (schema.find("required") == nullptr) schema.set("required", Array{});
      schema.find("required")->as_array()->emplace_back(member.key);
    }
  }
  if (schema.find("title") == nullptr) schema.set("title", title);
  schema.set("$schema", schema_dialect);
  return schema;
}

}  // namespace platform::json

// platform/json/schema.hpp - the JSON Schema of a record, made from its table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

/// The JSON type of a member's values as its schema gives it: a string, or an integer in the
/// unsigned 32-bit range.
enum class SchemaType : std::uint8_t { string, uint32 };

/// One member of a record as its schema describes it: key, type, whether null is accepted (an
/// optional member), whether the key is required, and the description text.
struct SchemaMember {
  std::string_view key;
  SchemaType type;
  bool nullable;
  bool required;
  std::string_view description;
};

/// Record R's members as its schema describes them, in declaration order. Only texts and unsigned
/// 32-bit integers, each possibly optional, have a schema; any other member does not compile.
template <Record R>
[[nodiscard]] constexpr auto schema_members();

/// The JSON Schema (draft 2020-12) of a record with this title and these members, its members in
/// this order: "type": "object"; "properties" when there are members, each under its key with
/// "type" ("string", or "integer" with "format": "uint32" and "minimum": 0; an array with "null"
/// after it for a nullable member), "description" and, unless required, "default": null;
/// "required" with the required keys when there are any; "title"; "$schema".
[[nodiscard]] Value record_schema(std::string_view title, std::span<const SchemaMember> members);

/// Record R's schema, titled with its name.
template <Record R>
[[nodiscard]] Value record_schema() {
  static constexpr auto members = schema_members<R>();
  return record_schema(record_name<R>(), members);
}

namespace detail {

template <class M>
constexpr SchemaType schema_type() {
  if constexpr (is_optional<M>::value) {
    return schema_type<typename M::value_type>();
  } else if constexpr (std::is_same_v<M, std::string>) {
    return SchemaType::string;
  } else {
    static_assert(std::is_same_v<M, std::uint32_t>, "no schema for this member type");
    return SchemaType::uint32;
  }
}

template <class R, class M>
constexpr SchemaMember schema_member(const Field<R, M>& field) {
  return {field.key, schema_type<M>(), is_optional<M>::value, field.required, field.description};
}

}  // namespace detail

template <Record R>
constexpr auto schema_members() {
  return std::apply(
      [](const auto&... field) {
        return std::array<SchemaMember, sizeof...(field)>{detail::schema_member(field)...};
      },
      detail::fields_of<R>);
}

}  // namespace platform::json

// src/arguments.hpp - argument records: one field table per record drives its reader and schema.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/json/value.hpp"

namespace corvane {

/// How a field is read from the `arguments` object and how it appears in the input schema.
enum class ArgKind : std::uint8_t { required_text, optional_text, required_u32, optional_u32 };

/// One row of an argument record's field table: JSON key, member, kind and schema description.
template <class R, class M>
struct ArgField {
  std::string_view key;
  M R::*member;
  ArgKind kind;
  std::string_view description;
};

/// A text that must be present and a JSON string.
template <class R>
constexpr ArgField<R, std::string> required_text_arg(std::string_view key, std::string R::*member,
                                                     std::string_view description) {
  return {key, member, ArgKind::required_text, description};
}
/// A text that may be missing or null (both leave the member empty).
template <class R>
constexpr ArgField<R, std::optional<std::string>> optional_text_arg(
    std::string_view key, std::optional<std::string> R::*member, std::string_view description) {
  return {key, member, ArgKind::optional_text, description};
}
/// An integer from 0 to 4294967295 that must be present.
template <class R>
constexpr ArgField<R, std::uint32_t> required_u32_arg(std::string_view key,
                                                      std::uint32_t R::*member,
                                                      std::string_view description) {
  return {key, member, ArgKind::required_u32, description};
}
/// An integer from 0 to 4294967295 that may be missing or null (both leave the member empty).
template <class R>
constexpr ArgField<R, std::optional<std::uint32_t>> optional_u32_arg(
    std::string_view key, std::optional<std::uint32_t> R::*member, std::string_view description) {
  return {key, member, ArgKind::optional_u32, description};
}

/// The description of every `issue_id` field.
inline constexpr std::string_view issue_id_description =
    "Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID.";

/// A record with a field table: `argument_fields(const R*)` returns a tuple of `ArgField`s in
/// declaration order and `argument_record_name(const R*)` the record's name, both found by ADL.
template <class R>
concept ArgumentRecord = std::default_initializable<R> && requires(const R* r) {
  argument_fields(r);
  { argument_record_name(r) } -> std::convertible_to<std::string_view>;
};

/// A field table row without its member: what the schema generation needs.
struct ArgFieldInfo {
  std::string_view key;
  ArgKind kind;
  std::string_view description;
};

/// The record's field table without members, in declaration order.
template <ArgumentRecord R>
constexpr auto argument_field_infos() {
  return std::apply(
      [](const auto&... field) {
        return std::array<ArgFieldInfo, sizeof...(field)>{
            ArgFieldInfo{field.key, field.kind, field.description}...};
      },
      argument_fields(static_cast<const R*>(nullptr)));
}

/// The input schema of a record with this name and these fields: "type", "properties" (when
/// there are fields), "required" (when a field is required), "title", "$schema", in that order.
[[nodiscard]] platform::json::Value generate_input_schema(std::string_view title,
                                                          std::span<const ArgFieldInfo> fields);

namespace arguments_internal {

/// Reads one field's value into `out`; returns the misfit message, or nothing when it fits.
std::optional<std::string> read_text(platform::json::Value& value, std::string& out);
std::optional<std::string> read_optional_text(platform::json::Value& value,
                                              std::optional<std::string>& out);
std::optional<std::string> read_u32(const platform::json::Value& value, std::uint32_t& out);
std::optional<std::string> read_optional_u32(const platform::json::Value& value,
                                             std::optional<std::uint32_t>& out);

/// The message for arguments that are neither absent, null nor an object.
std::string not_an_object_message(const platform::json::Value& value, std::string_view record);
/// "missing field `{key}`".
std::string missing_field(std::string_view key);

template <class R, class M>
std::optional<std::string> read_field(const ArgField<R, M>& field, platform::json::Value& value,
                                      R& record) {
  M& out = record.*field.member;
  if constexpr (std::same_as<M, std::string>) {
    return read_text(value, out);
  } else if constexpr (std::same_as<M, std::optional<std::string>>) {
    return read_optional_text(value, out);
  } else if constexpr (std::same_as<M, std::uint32_t>) {
    return read_u32(value, out);
  } else {
    static_assert(std::same_as<M, std::optional<std::uint32_t>>, "unsupported argument member");
    return read_optional_u32(value, out);
  }
}

}  // namespace arguments_internal

/// Reads record R from a tools/call `arguments` value: absent or null reads as the empty object;
/// entries are taken in their order, keys naming no field are skipped unread, the first value that
/// does not fit fails at once with its message ("invalid type: {found}, expected {what}" or
/// "invalid value: integer `{n}`, expected u32"), and then the first required field without a
/// value fails with "missing field `{key}`". Texts are moved out of `arguments`, not copied.
template <ArgumentRecord R>
std::expected<R, std::string> read_argument_record(std::optional<platform::json::Value> arguments) {
  constexpr auto fields = argument_fields(static_cast<const R*>(nullptr));
  constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
  R record{};
  std::array<bool, count> filled{};
  platform::json::Object* object = nullptr;
  if (arguments && !arguments->is_null()) {
    object = arguments->as_object();
    if (object == nullptr) {
      return std::unexpected(arguments_internal::not_an_object_message(
          *arguments, argument_record_name(static_cast<const R*>(nullptr))));
    }
  }
  if (object != nullptr) {
    for (platform::json::Member& entry : *object) {
      std::optional<std::string> misfit;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        // At most one field has the key; the fold stops at the first that does.
        (void)((entry.key == std::get<I>(fields).key
                    ? (filled[I] = true,
                       misfit =
                           arguments_internal::read_field(std::get<I>(fields), entry.value, record),
                       true)
                    : false) ||
               ...);
      }
      (std::make_index_sequence<count>{});
      if (misfit) return std::unexpected(std::move(*misfit));
    }
  }
  std::optional<std::string_view> missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(((std::get<I>(fields).kind == ArgKind::required_text ||
             std::get<I>(fields).kind == ArgKind::required_u32) &&
                    !filled[I]
                ? (missing = std::get<I>(fields).key, true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<count>{});
  if (missing) return std::unexpected(arguments_internal::missing_field(*missing));
  return record;
}

}  // namespace corvane

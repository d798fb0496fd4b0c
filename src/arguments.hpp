// src/arguments.hpp - argument records: the rows of their field tables and their reading from a
// tools/call request's `arguments`.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace corvane {

/// A text that must be present and a JSON string.
template <class R>
constexpr platform::json::Field<R, std::string> required_text_arg(std::string_view key,
                                                                  std::string R::*member,
                                                                  std::string_view description) {
  return {.key = key, .member = member, .required = true, .description = description};
}
/// A text that may be missing or null (both leave the member empty).
template <class R>
constexpr platform::json::Field<R, std::optional<std::string>> optional_text_arg(
    std::string_view key, std::optional<std::string> R::*member, std::string_view description) {
  return {.key = key, .member = member, .description = description};
}
/// An integer from 0 to 4294967295 that must be present.
template <class R>
constexpr platform::json::Field<R, std::uint32_t> required_u32_arg(std::string_view key,
                                                                   std::uint32_t R::*member,
                                                                   std::string_view description) {
  return {.key = key, .member = member, .required = true, .description = description};
}
/// An integer from 0 to 4294967295 that may be missing or null (both leave the member empty).
template <class R>
constexpr platform::json::Field<R, std::optional<std::uint32_t>> optional_u32_arg(
    std::string_view key, std::optional<std::uint32_t> R::*member, std::string_view description) {
  return {.key = key, .member = member, .description = description};
}

/// The description of every `issue_id` field.
inline constexpr std::string_view issue_id_description =
    "Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID.";

/// A record with a field table of the rows above (`json_fields`, with its name in `json_name`),
/// which drives both its reading and its input schema.
template <class R>
concept ArgumentRecord = std::default_initializable<R> && platform::json::Record<R>;

/// Reads record R from a tools/call `arguments` value: absent or null reads as the empty object;
/// entries are taken in their order, keys naming no field are skipped unread, the first value that
/// does not fit fails at once with its message ("invalid type: {found}, expected {what}" or
/// "invalid value: integer `{n}`, expected u32"), and then the first required field without a
/// value fails with "missing field `{key}`". Texts are moved out of `arguments`, not copied.
template <ArgumentRecord R>
std::expected<R, std::string> read_argument_record(std::optional<platform::json::Value> arguments) {
  if (!arguments || arguments->is_null()) arguments.emplace(platform::json::Object{});
  auto record = platform::json::from_object<R>(std::move(*arguments));
  if (!record) return std::unexpected(std::move(record.error().message));
  return std::move(*record);
}

}  // namespace corvane

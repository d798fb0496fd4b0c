// fuzz/arguments.cpp - tools/call argument reading. The input is parsed as JSON and read as every
// argument record; each read must succeed exactly when every field fits, and then hold the values
// the object gave.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "fuzz/check.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "src/arguments.hpp"
#include "src/tools/agile.hpp"
#include "src/tools/articles.hpp"
#include "src/tools/comments.hpp"
#include "src/tools/issues.hpp"
#include "src/tools/projects.hpp"
#include "src/tools/users.hpp"
#include "src/tools/work_items.hpp"

namespace {

namespace json = platform::json;
using corvane::fuzz::check;

std::optional<std::uint32_t> as_u32(const json::Value& v) {
  const std::uint64_t* n = v.as_u64();
  if (n == nullptr || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Whether the field's value in `object` fits its member, by the reading rules spelled out: an
// optional member takes a missing key and null, any other member needs its key.
template <class R, class M>
bool fits(const json::Field<R, M>& field, const json::Value& object) {
  const json::Value* v = object.find(field.key);
  constexpr bool optional = std::is_same_v<M, std::optional<std::string>> ||
                            std::is_same_v<M, std::optional<std::uint32_t>>;
  if (v == nullptr || v->is_null()) return optional;
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>) {
    return v->as_string() != nullptr;
  } else {
    return as_u32(*v).has_value();
  }
}

// Whether the record's member holds what the object gave for the field.
template <class R, class M>
bool holds(const json::Field<R, M>& field, const json::Value& object, const R& record) {
  const json::Value* v = object.find(field.key);
  const M& member = record.*field.member;
  if constexpr (std::is_same_v<M, std::string>) {
    return member == *v->as_string();
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    if (v == nullptr || v->is_null()) return !member.has_value();
    return member == *v->as_string();
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return member == as_u32(*v);
  } else {
    if (v == nullptr || v->is_null()) return !member.has_value();
    return member == as_u32(*v);
  }
}

template <class R>
void read_as(const json::Value& arguments) {
  constexpr auto fields = json_fields(static_cast<const R*>(nullptr));
  auto record = corvane::read_argument_record<R>(arguments);
  const json::Value empty{json::Object{}};
  const json::Value& object = arguments.is_null() ? empty : arguments;
  if (object.as_object() == nullptr) {
    check(!record.has_value(), "arguments that are no object were read");
    return;
  }
  const bool all_fit =
      std::apply([&](const auto&... field) { return (fits(field, object) && ...); }, fields);
  check(record.has_value() == all_fit, "reading disagrees with the field kinds");
  if (!record) {
    check(!record.error().empty(), "a reading failure without a message");
    return;
  }
  const bool all_held = std::apply(
      [&](const auto&... field) { return (holds(field, object, *record) && ...); }, fields);
  check(all_held, "a read record does not hold the object's values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const json::Value& arguments = *parsed;
  namespace tools = corvane::tools;
  read_as<tools::issues::SearchIssuesArgs>(arguments);
  read_as<tools::issues::GetIssueArgs>(arguments);
  read_as<tools::issues::CreateIssueArgs>(arguments);
  read_as<tools::issues::UpdateIssueArgs>(arguments);
  read_as<tools::issues::DeleteIssueArgs>(arguments);
  read_as<tools::issues::ApplyCommandArgs>(arguments);
  read_as<tools::issues::ActivitiesArgs>(arguments);
  read_as<tools::issues::IssueIdArgs>(arguments);
  read_as<tools::issues::NoArgs>(arguments);
  read_as<tools::comments::ListCommentsArgs>(arguments);
  read_as<tools::comments::AddCommentArgs>(arguments);
  read_as<tools::work_items::ListWorkItemsArgs>(arguments);
  read_as<tools::work_items::AddWorkItemArgs>(arguments);
  read_as<tools::work_items::DeleteWorkItemArgs>(arguments);
  read_as<tools::projects::ProjectRefArgs>(arguments);
  read_as<tools::articles::ListArticlesArgs>(arguments);
  read_as<tools::articles::ArticleIdArgs>(arguments);
  read_as<tools::articles::CreateArticleArgs>(arguments);
  read_as<tools::articles::UpdateArticleArgs>(arguments);
  read_as<tools::agile::ListSprintsArgs>(arguments);
  read_as<tools::agile::SetSprintArgs>(arguments);
  read_as<tools::users::ListUsersArgs>(arguments);
  read_as<tools::users::GetUserArgs>(arguments);
  return 0;
}

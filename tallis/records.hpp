// tallis/records.hpp - the tracker's records, each beside the one table of JSON keys it is read
// and written by: one row per key in declaration order (the write order and the array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace tallis {

/// One custom field of an issue with its current value as the tracker sent it (null when absent).
struct CustomField {
  std::string name{};
  platform::json::Value value{};
  friend bool operator==(const CustomField&, const CustomField&) = default;
};
constexpr std::string_view json_name(const CustomField*) {
  return "CustomField";
}
constexpr auto json_fields(const CustomField*) {
  using namespace platform::json;
  return std::tuple{required_text("name", &CustomField::name),
                    any_value("value", &CustomField::value)};
}

/// A sprint of an agile board; "id" and "name" are required.
struct Sprint {
  std::string id{};
  std::string name{};
  bool is_current = false;
  std::optional<std::int64_t> start{};
  std::optional<std::int64_t> finish{};
  bool archived = false;
  friend bool operator==(const Sprint&, const Sprint&) = default;
};
constexpr std::string_view json_name(const Sprint*) {
  return "Sprint";
}
constexpr auto json_fields(const Sprint*) {
  using namespace platform::json;
  return std::tuple{required_text("id", &Sprint::id),        required_text("name", &Sprint::name),
                    flag("isCurrent", &Sprint::is_current),  optional_int("start", &Sprint::start),
                    optional_int("finish", &Sprint::finish), flag("archived", &Sprint::archived)};
}

/// A tracker issue; "idReadable" is required; written without "resolved" when none and without
/// "sprints" when empty.
struct Issue {
  std::string id_readable{};
  std::string summary{};
  std::string description{};
  std::optional<std::int64_t> resolved{};
  std::vector<CustomField> custom_fields{};
  std::vector<Sprint> sprints{};
  friend bool operator==(const Issue&, const Issue&) = default;
};
constexpr std::string_view json_name(const Issue*) {
  return "Issue";
}
constexpr auto json_fields(const Issue*) {
  using namespace platform::json;
  return std::tuple{required_text("idReadable", &Issue::id_readable),
                    text_or_empty("summary", &Issue::summary),
                    text_or_empty("description", &Issue::description),
                    optional_int("resolved", &Issue::resolved, Omit::when_none),
                    list("customFields", &Issue::custom_fields),
                    list("sprints", &Issue::sprints, Omit::when_empty)};
}

/// An issue fetched with nothing but its custom fields (only read).
struct CustomFieldsOnly {
  std::vector<CustomField> custom_fields{};
  friend bool operator==(const CustomFieldsOnly&, const CustomFieldsOnly&) = default;
};
constexpr std::string_view json_name(const CustomFieldsOnly*) {
  return "CustomFieldsOnly";
}
constexpr auto json_fields(const CustomFieldsOnly*) {
  using namespace platform::json;
  return std::tuple{list("customFields", &CustomFieldsOnly::custom_fields)};
}

/// An agile board; both members are required.
struct AgileBoard {
  std::string id{};
  std::string name{};
  friend bool operator==(const AgileBoard&, const AgileBoard&) = default;
};
constexpr std::string_view json_name(const AgileBoard*) {
  return "AgileBoard";
}
constexpr auto json_fields(const AgileBoard*) {
  using namespace platform::json;
  return std::tuple{required_text("id", &AgileBoard::id), required_text("name", &AgileBoard::name)};
}

/// A reference to a user inside another record; null texts read as empty.
struct Author {
  std::string login{};
  std::string full_name{};
  friend bool operator==(const Author&, const Author&) = default;
};
constexpr std::string_view json_name(const Author*) {
  return "Author";
}
constexpr auto json_fields(const Author*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("login", &Author::login),
                    text_or_empty("fullName", &Author::full_name)};
}

/// A comment on an issue; "id" is required, an absent author reads as two empty texts.
struct IssueComment {
  std::string id{};
  std::optional<std::int64_t> created{};
  std::optional<std::int64_t> updated{};
  std::string text{};
  Author author{};
  friend bool operator==(const IssueComment&, const IssueComment&) = default;
};
constexpr std::string_view json_name(const IssueComment*) {
  return "IssueComment";
}
constexpr auto json_fields(const IssueComment*) {
  using namespace platform::json;
  return std::tuple{
      required_text("id", &IssueComment::id), optional_int("created", &IssueComment::created),
      optional_int("updated", &IssueComment::updated), text_or_empty("text", &IssueComment::text),
      record("author", &IssueComment::author)};
}

/// The duration of a work item.
struct WorkDuration {
  std::int64_t minutes = 0;
  std::string presentation{};
  friend bool operator==(const WorkDuration&, const WorkDuration&) = default;
};
constexpr std::string_view json_name(const WorkDuration*) {
  return "WorkDuration";
}
constexpr auto json_fields(const WorkDuration*) {
  using namespace platform::json;
  return std::tuple{integer("minutes", &WorkDuration::minutes),
                    text("presentation", &WorkDuration::presentation)};
}

/// A time-tracking work item as part of an issue's detail.
struct WorkItem {
  std::int64_t date = 0;
  WorkDuration duration{};
  Author author{};
  std::string text{};
  friend bool operator==(const WorkItem&, const WorkItem&) = default;
};
constexpr std::string_view json_name(const WorkItem*) {
  return "WorkItem";
}
constexpr auto json_fields(const WorkItem*) {
  using namespace platform::json;
  return std::tuple{integer("date", &WorkItem::date), record("duration", &WorkItem::duration),
                    record("author", &WorkItem::author), text("text", &WorkItem::text)};
}

/// A work item as the work item listing returns it, with its id (not required).
struct WorkItemFull {
  std::string id{};
  std::int64_t date = 0;
  WorkDuration duration{};
  Author author{};
  std::string text{};
  friend bool operator==(const WorkItemFull&, const WorkItemFull&) = default;
};
constexpr std::string_view json_name(const WorkItemFull*) {
  return "WorkItemFull";
}
constexpr auto json_fields(const WorkItemFull*) {
  using namespace platform::json;
  return std::tuple{text("id", &WorkItemFull::id), integer("date", &WorkItemFull::date),
                    record("duration", &WorkItemFull::duration),
                    record("author", &WorkItemFull::author), text("text", &WorkItemFull::text)};
}

/// A file attached to an issue; "id" is required.
struct Attachment {
  std::string id{};
  std::string name{};
  std::string url{};
  std::int64_t size = 0;
  std::string mime_type{};
  std::int64_t created = 0;
  Author author{};
  friend bool operator==(const Attachment&, const Attachment&) = default;
};
constexpr std::string_view json_name(const Attachment*) {
  return "Attachment";
}
constexpr auto json_fields(const Attachment*) {
  using namespace platform::json;
  return std::tuple{required_text("id", &Attachment::id),
                    text("name", &Attachment::name),
                    text("url", &Attachment::url),
                    integer("size", &Attachment::size),
                    text("mimeType", &Attachment::mime_type),
                    integer("created", &Attachment::created),
                    record("author", &Attachment::author)};
}

/// A kind of link between issues; the three optional texts are written only when present.
struct IssueLinkType {
  std::string name{};
  std::optional<std::string> localized_name{};
  std::optional<std::string> source_to_target{};
  std::optional<std::string> target_to_source{};
  bool directed = false;
  friend bool operator==(const IssueLinkType&, const IssueLinkType&) = default;
};
constexpr std::string_view json_name(const IssueLinkType*) {
  return "IssueLinkType";
}
constexpr auto json_fields(const IssueLinkType*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("name", &IssueLinkType::name),
                    optional_text("localizedName", &IssueLinkType::localized_name),
                    optional_text("sourceToTarget", &IssueLinkType::source_to_target),
                    optional_text("targetToSource", &IssueLinkType::target_to_source),
                    flag_or_false("directed", &IssueLinkType::directed)};
}

/// One entry of an issue's link list: a link type and the issues linked through it.
struct IssueLink {
  IssueLinkType link_type{};
  std::vector<Issue> issues{};
  friend bool operator==(const IssueLink&, const IssueLink&) = default;
};
constexpr std::string_view json_name(const IssueLink*) {
  return "IssueLink";
}
constexpr auto json_fields(const IssueLink*) {
  using namespace platform::json;
  return std::tuple{record("linkType", &IssueLink::link_type), list("issues", &IssueLink::issues)};
}

/// One value of a project's State field.
struct BundleValue {
  std::string name{};
  std::string description{};
  bool is_resolved = false;
  friend bool operator==(const BundleValue&, const BundleValue&) = default;
};
constexpr std::string_view json_name(const BundleValue*) {
  return "BundleValue";
}
constexpr auto json_fields(const BundleValue*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("name", &BundleValue::name),
                    text_or_empty("description", &BundleValue::description),
                    flag("isResolved", &BundleValue::is_resolved)};
}

/// The kind of change of an activity.
struct ActivityCategory {
  std::string id{};
  friend bool operator==(const ActivityCategory&, const ActivityCategory&) = default;
};
constexpr std::string_view json_name(const ActivityCategory*) {
  return "ActivityCategory";
}
constexpr auto json_fields(const ActivityCategory*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("id", &ActivityCategory::id)};
}

/// The custom field behind an activity's field.
struct ActivityCustomFieldRef {
  std::string name{};
  friend bool operator==(const ActivityCustomFieldRef&, const ActivityCustomFieldRef&) = default;
};
constexpr std::string_view json_name(const ActivityCustomFieldRef*) {
  return "ActivityCustomFieldRef";
}
constexpr auto json_fields(const ActivityCustomFieldRef*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("name", &ActivityCustomFieldRef::name)};
}

/// The issue field that an activity concerns.
struct ActivityField {
  std::string name{};
  std::optional<ActivityCustomFieldRef> custom_field{};
  friend bool operator==(const ActivityField&, const ActivityField&) = default;
};
constexpr std::string_view json_name(const ActivityField*) {
  return "ActivityField";
}
constexpr auto json_fields(const ActivityField*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("name", &ActivityField::name),
                    optional_record("customField", &ActivityField::custom_field)};
}

/// One change in an issue's history; "id" is required, "added" and "removed" are kept whole.
struct Activity {
  std::string id{};
  std::int64_t timestamp = 0;
  Author author{};
  ActivityCategory category{};
  std::optional<ActivityField> field{};
  platform::json::Value added{};
  platform::json::Value removed{};
  friend bool operator==(const Activity&, const Activity&) = default;
};
constexpr std::string_view json_name(const Activity*) {
  return "Activity";
}
constexpr auto json_fields(const Activity*) {
  using namespace platform::json;
  return std::tuple{
      required_text("id", &Activity::id),         integer("timestamp", &Activity::timestamp),
      record("author", &Activity::author),        record("category", &Activity::category),
      optional_record("field", &Activity::field), any_value("added", &Activity::added),
      any_value("removed", &Activity::removed)};
}

/// A tracker user; null texts read as empty.
struct User {
  std::string id{};
  std::string login{};
  std::string full_name{};
  std::string email{};
  bool banned = false;
  friend bool operator==(const User&, const User&) = default;
};
constexpr std::string_view json_name(const User*) {
  return "User";
}
constexpr auto json_fields(const User*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("id", &User::id), text_or_empty("login", &User::login),
                    text_or_empty("fullName", &User::full_name),
                    text_or_empty("email", &User::email), flag("banned", &User::banned)};
}

/// A tracker project; "id" and "shortName" are required.
struct Project {
  std::string id{};
  std::string short_name{};
  std::string name{};
  std::string description{};
  bool archived = false;
  std::optional<User> leader{};
  friend bool operator==(const Project&, const Project&) = default;
};
constexpr std::string_view json_name(const Project*) {
  return "Project";
}
constexpr auto json_fields(const Project*) {
  using namespace platform::json;
  return std::tuple{
      required_text("id", &Project::id),     required_text("shortName", &Project::short_name),
      text_or_empty("name", &Project::name), text_or_empty("description", &Project::description),
      flag("archived", &Project::archived),  optional_record("leader", &Project::leader)};
}

/// The parent of an article.
struct ArticleRef {
  std::string id{};
  std::string id_readable{};
  std::string summary{};
  friend bool operator==(const ArticleRef&, const ArticleRef&) = default;
};
constexpr std::string_view json_name(const ArticleRef*) {
  return "ArticleRef";
}
constexpr auto json_fields(const ArticleRef*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("id", &ArticleRef::id),
                    text_or_empty("idReadable", &ArticleRef::id_readable),
                    text_or_empty("summary", &ArticleRef::summary)};
}

/// The project an article belongs to.
struct ArticleProjectRef {
  std::string id{};
  std::string short_name{};
  std::string name{};
  friend bool operator==(const ArticleProjectRef&, const ArticleProjectRef&) = default;
};
constexpr std::string_view json_name(const ArticleProjectRef*) {
  return "ArticleProjectRef";
}
constexpr auto json_fields(const ArticleProjectRef*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("id", &ArticleProjectRef::id),
                    text_or_empty("shortName", &ArticleProjectRef::short_name),
                    text_or_empty("name", &ArticleProjectRef::name)};
}

/// A tag on an article.
struct ArticleTag {
  std::string id{};
  std::string name{};
  friend bool operator==(const ArticleTag&, const ArticleTag&) = default;
};
constexpr std::string_view json_name(const ArticleTag*) {
  return "ArticleTag";
}
constexpr auto json_fields(const ArticleTag*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("id", &ArticleTag::id), text_or_empty("name", &ArticleTag::name)};
}

/// A knowledge-base article; "tags" null reads as empty, "visibility" is kept whole.
struct Article {
  std::string id{};
  std::string id_readable{};
  std::string summary{};
  std::string content{};
  std::int64_t updated = 0;
  std::int64_t created = 0;
  bool has_children = false;
  std::optional<ArticleRef> parent_article{};
  std::optional<ArticleProjectRef> project{};
  std::vector<ArticleTag> tags{};
  platform::json::Value visibility{};
  std::optional<Author> reporter{};
  friend bool operator==(const Article&, const Article&) = default;
};
constexpr std::string_view json_name(const Article*) {
  return "Article";
}
constexpr auto json_fields(const Article*) {
  using namespace platform::json;
  return std::tuple{text_or_empty("id", &Article::id),
                    text_or_empty("idReadable", &Article::id_readable),
                    text_or_empty("summary", &Article::summary),
                    text_or_empty("content", &Article::content),
                    integer("updated", &Article::updated),
                    integer("created", &Article::created),
                    flag("hasChildren", &Article::has_children),
                    optional_record("parentArticle", &Article::parent_article),
                    optional_record("project", &Article::project),
                    list_or_empty("tags", &Article::tags),
                    any_value("visibility", &Article::visibility),
                    optional_record("reporter", &Article::reporter)};
}

/// An issue with its comments, work items, sprints and links and the warnings of the fetches
/// that failed; only built and written, every key always present.
struct IssueDetail {
  Issue issue{};
  std::vector<IssueComment> comments{};
  std::vector<WorkItem> work_items{};
  std::vector<Sprint> sprints{};
  std::vector<IssueLink> links{};
  std::vector<std::string> warnings{};
  friend bool operator==(const IssueDetail&, const IssueDetail&) = default;
};
constexpr std::string_view json_name(const IssueDetail*) {
  return "IssueDetail";
}
constexpr auto json_fields(const IssueDetail*) {
  using namespace platform::json;
  return std::tuple{
      record("issue", &IssueDetail::issue),        list("comments", &IssueDetail::comments),
      list("workItems", &IssueDetail::work_items), list("sprints", &IssueDetail::sprints),
      list("links", &IssueDetail::links),          list("warnings", &IssueDetail::warnings)};
}

/// A project's VCS integration processor, built from a parsed value; written with "$type" only
/// when not empty, then "enabled", "path" and "serverUrl".
struct VcsProcessor {
  std::string type{};
  bool enabled = false;
  std::string path{};
  std::string server_url{};
  friend bool operator==(const VcsProcessor&, const VcsProcessor&) = default;
};
constexpr std::string_view json_name(const VcsProcessor*) {
  return "VcsProcessor";
}
constexpr auto json_fields(const VcsProcessor*) {
  using namespace platform::json;
  return std::tuple{text("$type", &VcsProcessor::type, Omit::when_empty),
                    flag("enabled", &VcsProcessor::enabled), text("path", &VcsProcessor::path),
                    text("serverUrl", &VcsProcessor::server_url)};
}

/// A reference to a tracker entity by its database id, as a request body names a project or a
/// parent article; only written.
struct EntityId {
  std::string id{};
  friend bool operator==(const EntityId&, const EntityId&) = default;
};
constexpr std::string_view json_name(const EntityId*) {
  return "EntityId";
}
constexpr auto json_fields(const EntityId*) {
  using namespace platform::json;
  return std::tuple{text("id", &EntityId::id)};
}

}  // namespace tallis

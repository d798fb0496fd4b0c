#include "bench/search_answer.hpp"

#include <string_view>

namespace bench {
namespace {

constexpr std::string_view kStates[] = {"Open", "In Progress", "Fixed", "Verified"};
constexpr std::string_view kPriorities[] = {"Minor", "Normal", "Major", "Critical"};
constexpr std::string_view kPeople[][2] = {
    {"jdoe", "John Doe"}, {"asmith", "Anna Smith"}, {"lgarcia", "Lucía García"}, {"mchen", "Ming Chen"}};

void append_issue(std::string& out, std::size_t n) {
  const auto& person = kPeople[n % 4];
  const std::string id = std::to_string(n + 1);
  out += R"({"$type":"Issue","idReadable":"PROJ-)";
  out += id;
  out += R"(","summary":"Search results ignore the \"archived\" filter when paging past result )";
  out += id;
  out += R"( on the agile board view","customFields":[)";
  out += R"({"$type":"SingleEnumIssueCustomField","name":"Priority","value":{"$type":"EnumBundleElement","name":")";
  out += kPriorities[n % 4];
  out += R"(","presentation":null}},)";
  out += R"({"$type":"StateIssueCustomField","name":"State","value":{"$type":"StateBundleElement","name":")";
  out += kStates[n % 4];
  out += R"(","isResolved":false}},)";
  out += R"({"$type":"SingleUserIssueCustomField","name":"Assignee","value":{"$type":"User","login":")";
  out += person[0];
  out += R"(","fullName":")";
  out += person[1];
  out += R"(","presentation":null}},)";
  out += R"({"$type":"PeriodIssueCustomField","name":"Estimation","value":{"$type":"PeriodValue","minutes":)";
  out += std::to_string(60 * (n % 9));
  out += R"(,"presentation":")";
  out += std::to_string(n % 9);
  out += R"(h"}},)";
  out += R"({"$type":"SimpleIssueCustomField","name":"Story points","value":)";
  out += std::to_string(n % 13);
  out += R"(},)";
  out += R"({"$type":"SimpleIssueCustomField","name":"Ratio","value":)";
  out += std::to_string(n % 100) + ".25";
  out += R"(},)";
  out += R"({"$type":"MultiVersionIssueCustomField","name":"Fix versions","value":[{"$type":"VersionBundleElement","name":"2026.)";
  out += std::to_string(n % 4 + 1);
  out += R"("},{"$type":"VersionBundleElement","name":"2027.1"}]},)";
  out += R"({"$type":"SingleEnumIssueCustomField","name":"Type","value":{"$type":"EnumBundleElement","name":"Bug","presentation":null}},)";
  out += R"({"$type":"SimpleIssueCustomField","name":"Due Date","value":null})";
  out += R"(],"assignee":{"$type":"User","fullName":")";
  out += person[1];
  out += R"(","login":")";
  out += person[0];
  out += R"("}})";
}

}  // namespace

std::string search_answer(std::size_t issues) {
  std::string out = "[";
  out.reserve(issues * 2100 + 2);
  for (std::size_t n = 0; n < issues; ++n) {
    if (n > 0) out += ',';
    append_issue(out, n);
  }
  out += ']';
  return out;
}

}  // namespace bench

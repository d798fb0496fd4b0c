// fuzz/json_records.cpp - the tracker records read from JSON. The first byte picks the record
// type (its value modulo the number of readers below), the rest is the JSON text. A record read
// from text is written pretty and must read back equal, from text and from the parsed value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "tallis/records.hpp"

namespace {

namespace json = platform::json;
using corvane::fuzz::check;

// Reads T from text as a response body is read; on success the pretty write form reads back as
// the same record, and the parsed document read as T gives that record too.
template <class T>
void from_body(std::string_view body) {
  auto read = json::from_text<T>(body);
  if (!read) {
    corvane::fuzz::check_position(body, read.error().line, read.error().column);
    (void)json::to_text(read.error());
    return;
  }
  const std::string pretty = json::to_pretty_text(*read);
  auto again = json::from_text<T>(pretty);
  check(again.has_value(), "the pretty write form does not read back");
  check(*again == *read, "the pretty write form reads back as another record");

  auto document = json::parse(body);
  if (!document) {
    // A value under a key that the record does not name is checked for its syntax only, so a
    // number in it beyond the range of a double reads as a record but does not parse whole.
    check(document.error().message == "number out of range",
          "a body that reads as a record does not parse");
    return;
  }
  auto from_document = json::from_value<T>(std::move(*document));
  check(from_document.has_value(), "a record read from text fails from its parsed value");
  check(*from_document == *read, "text and parsed value read as different records");
}

// Reads each element of a parsed array as T, as link entries and State values are read.
template <class T>
void from_elements(std::string_view body) {
  auto document = json::parse(body);
  if (!document) return;
  json::Array* elements = document->as_array();
  if (elements == nullptr) {
    auto whole = json::from_value<T>(std::move(*document));
    if (!whole) check(whole.error().line == 0, "a failure from a parsed value has a position");
    return;
  }
  for (json::Value& element : *elements) {
    auto read = json::from_value<T>(std::move(element));
    if (!read) {
      check(read.error().line == 0, "a failure from a parsed value has a position");
      (void)json::to_text(read.error());
      continue;
    }
    const std::string pretty = json::to_pretty_text(*read);
    auto reparsed = json::parse(pretty);
    check(reparsed.has_value(), "the pretty write form does not parse");
    auto again = json::from_value<T>(std::move(*reparsed));
    check(again.has_value(), "the pretty write form does not read back");
    check(*again == *read, "the pretty write form reads back as another record");
  }
}

using Reader = void (*)(std::string_view);

// The order is part of the seed corpus: each seed's first byte names its entry.
constexpr std::array<Reader, 24> readers = {
    from_body<tallis::Issue>,                       // '0'
    from_body<std::vector<tallis::Issue>>,          // '1'
    from_body<std::vector<tallis::IssueComment>>,   // '2'
    from_body<std::vector<tallis::WorkItem>>,       // '3'
    from_body<std::vector<tallis::WorkItemFull>>,   // '4'
    from_body<std::vector<tallis::Sprint>>,         // '5'
    from_body<std::vector<tallis::AgileBoard>>,     // '6'
    from_body<std::vector<tallis::Attachment>>,     // '7'
    from_body<std::vector<tallis::IssueLinkType>>,  // '8'
    from_body<tallis::CustomFieldsOnly>,            // '9'
    from_body<std::vector<tallis::Activity>>,       // ':'
    from_body<std::vector<tallis::Project>>,        // ';'
    from_body<std::vector<tallis::User>>,           // '<'
    from_body<tallis::User>,                        // '='
    from_body<std::vector<tallis::Article>>,        // '>'
    from_body<tallis::Article>,                     // '?'
    from_body<std::vector<json::Value>>,            // '@'
    from_body<tallis::Sprint>,                      // 'A'
    from_elements<tallis::IssueLink>,               // 'B'
    from_elements<tallis::BundleValue>,             // 'C'
    from_elements<tallis::Issue>,                   // 'D'
    from_body<std::vector<tallis::IssueLink>>,      // 'E'
    from_body<std::string>,                         // 'F'
    from_body<std::int64_t>,                        // 'G'
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  readers[data[0] % readers.size()](body);
  return 0;
}

// tests/platform/url/wpt_test.cpp - the parser against the URL test data of the Web Platform Tests,
// read at test time from the shared directory.
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/url/url.hpp"

namespace platform::url {
namespace {

// ICU releases before 74 carry the UTS 46 mapping table of Unicode 15.0. The data expects the table
// of Unicode 15.1 and later, which maps or ignores these code points where the older one
// disallows them (so the older ICU rejects the host). With ICU 74 or later they must pass.
constexpr bool old_uts46_table = U_ICU_VERSION_MAJOR_NUM < 74;
const std::set<std::string_view> needs_newer_uts46_table = {
    "look\u180Eout.net",  // U+180E MONGOLIAN VOWEL SEPARATOR: ignored since 15.1
    "look\u206Bout.net",  // U+206B ACTIVATE SYMMETRIC SWAPPING: ignored since 15.1
    "\u04C0.com",         // U+04C0 CYRILLIC LETTER PALOCHKA: mapped to U+04CF since 15.1
    "\U0002F868.com",     // U+2F868 CJK COMPATIBILITY IDEOGRAPH: mapped to U+36FC since 15.1
    "\u2183.com",         // U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: mapped to U+2184 since 15.1
    "\u1E9E.com",  // U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to U+00DF (not "ss") since 15.1
    "\u1E9E.foo.com",  // the same
};

std::optional<json::Value> load(std::string_view name) {
  const char* shared = std::getenv("CORVANE_SHARED_DIR");
  if (shared == nullptr) {
    ADD_FAILURE() << "CORVANE_SHARED_DIR is not set";
    return std::nullopt;
  }
  const std::string path = std::string(shared) + "/testdata/wpt-url/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto value = json::parse(text);
  if (!value) {
    ADD_FAILURE() << path << ": " << json::to_text(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

std::string text_of(const json::Value& test, std::string_view key) {
  const json::Value* value = test.find(key);
  return value != nullptr && value->as_string() != nullptr ? *value->as_string() : "";
}

// The parse result the way the data states it: "failure", or the href and each URL attribute as
// the WHATWG URL API shows it ("?" and "#" only before a non-empty query or fragment).
std::string expected_result(const json::Value& test) {
  const json::Value* failure = test.find("failure");
  if (failure != nullptr && failure->as_bool() != nullptr && *failure->as_bool()) return "failure";
  std::string out = text_of(test, "href");
  for (const auto* key : {"protocol", "username", "password", "host", "hostname", "port",
                          "pathname", "search", "hash"}) {
    out += std::string(" ") + key + "=" + text_of(test, key);
  }
  return out;
}

std::string actual_result(const std::expected<Url, ParseError>& url) {
  if (!url) return "failure";
  const std::string port = url->port() ? std::to_string(*url->port()) : "";
  const auto query = url->query().value_or("");
  const auto fragment = url->fragment().value_or("");
  return url->href() + " protocol=" + std::string(url->scheme()) + ":" +
         " username=" + std::string(url->username()) + " password=" + std::string(url->password()) +
         " host=" + std::string(url->host()) + (port.empty() ? "" : ":" + port) +
         " hostname=" + std::string(url->host()) + " port=" + port +
         " pathname=" + std::string(url->path()) +
         " search=" + (query.empty() ? "" : "?" + std::string(query)) +
         " hash=" + (fragment.empty() ? "" : "#" + std::string(fragment));
}

// Runs every case of urltestdata.json with a null base (`with_base` false) or with a base, prints
// the counts and expects all of at least `at_least` cases to agree.
void check_url_test_data(bool with_base, int at_least) {
  const auto data = load("urltestdata.json");
  if (!data || data->as_array() == nullptr) {
    ADD_FAILURE() << "urltestdata.json holds no array";
    return;
  }
  int cases = 0;
  int agree = 0;
  for (const json::Value& test : *data->as_array()) {
    if (test.as_object() == nullptr) continue;  // section comments
    const json::Value* base = test.find("base");
    const bool null_base = base == nullptr || base->is_null();
    if (null_base == with_base) continue;
    const std::string input = text_of(test, "input");
    SCOPED_TRACE("input: " + input + (with_base ? " base: " + text_of(test, "base") : ""));
    ++cases;
    std::expected<Url, ParseError> url = std::unexpected(ParseError::relative_url_without_base);
    if (with_base) {
      const auto parsed_base = parse(text_of(test, "base"));
      if (!parsed_base) {
        ADD_FAILURE() << "base does not parse";
        continue;
      }
      url = parse(input, *parsed_base);
    } else {
      url = parse(input);
    }
    const std::string actual = actual_result(url);
    EXPECT_EQ(actual, expected_result(test));
    if (actual == expected_result(test)) ++agree;
  }
  std::cout << "urltestdata.json, " << (with_base ? "with base: " : "null base: ") << agree
            << " of " << cases << " cases agree\n";
  EXPECT_GE(cases, at_least);
  EXPECT_EQ(agree, cases);
}

TEST(WptUrlTestData, AbsoluteUrlsAgree) {
  check_url_test_data(false, 500);
}

TEST(WptUrlTestData, RelativeUrlsAgree) {
  check_url_test_data(true, 300);
}

// Each input as the host of "https://{input}/x": the serialized host, or failure where the data
// has a null output.
TEST(WptToAscii, HostsAgree) {
  const auto data = load("toascii.json");
  ASSERT_TRUE(data && data->as_array() != nullptr) << "toascii.json holds no array";
  int cases = 0;
  int agree = 0;
  int known = 0;
  for (const json::Value& test : *data->as_array()) {
    if (test.as_object() == nullptr) continue;
    const std::string input = text_of(test, "input");
    const json::Value* output = test.find("output");
    const std::string expected =
        output != nullptr && output->as_string() != nullptr ? *output->as_string() : "failure";
    SCOPED_TRACE("input: " + input);
    ++cases;
    const auto url = parse("https://" + input + "/x");
    const std::string actual = url ? std::string(url->host()) : "failure";
    if (old_uts46_table && needs_newer_uts46_table.contains(input)) {
      ++known;
      EXPECT_NE(actual, expected) << "passes now: drop it from the known differences";
      continue;
    }
    EXPECT_EQ(actual, expected);
    if (actual == expected) ++agree;
  }
  std::cout << "toascii.json: " << agree << " of " << cases << " cases agree, " << known
            << " known differences of ICU " << U_ICU_VERSION << "\n";
  EXPECT_GT(cases, 80);
  EXPECT_EQ(agree + known, cases);
  EXPECT_EQ(known, old_uts46_table ? static_cast<int>(needs_newer_uts46_table.size()) : 0);
}

}  // namespace
}  // namespace platform::url

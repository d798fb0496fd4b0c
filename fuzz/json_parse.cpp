// fuzz/json_parse.cpp - whole-text JSON parsing: a parsed value written compact or pretty reads
// back as the same value, and writing it again gives the same compact text. The first eight bytes,
// taken as a double, are also written and must read back as that very double.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "platform/json/found_kind.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

namespace json = platform::json;
using corvane::fuzz::check;

namespace {

void check_double(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return;
  double d;
  std::memcpy(&d, data, sizeof d);
  std::string text;
  json::format_double(text, d);
  if (!std::isfinite(d)) {
    check(text == "null", "a non-finite double is not written as null");
    return;
  }
  const double magnitude = std::fabs(d);
  const bool plain = magnitude >= 1e-5 && magnitude < 1e16;
  check(plain == (text.find('e') == std::string::npos) || d == 0,
        "a double is written in the other notation");
  auto back = json::parse(text);
  check(back.has_value() && back->as_f64() != nullptr, "a written double does not read as one");
  check(std::memcmp(back->as_f64(), &d, sizeof d) == 0, "a written double reads back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_double(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);

  // The typed reader's Value path and the whole-text parser must agree, failures included.
  auto typed = json::from_text<json::Value>(text);
  check(value.has_value() == typed.has_value(), "parse and from_text<Value> disagree on success");
  if (!value) {
    check(value.error() == typed.error(), "parse and from_text<Value> report different failures");
    corvane::fuzz::check_position(text, value.error().line, value.error().column);
    check(!json::to_text(value.error()).empty(), "empty failure text");
    return 0;
  }
  check(*value == *typed, "parse and from_text<Value> read different values");
  check(platform::text::is_valid_utf8(text), "a text that is not UTF-8 parses");

  const std::string compact = json::to_compact(*value);
  auto again = json::parse(compact);
  check(again.has_value(), "compact text does not parse");
  check(*again == *value, "compact text reads back as another value");
  check(json::to_compact(*again) == compact, "compact text is not stable");

  const std::string pretty = json::to_pretty(*value);
  auto from_pretty = json::parse(pretty);
  check(from_pretty.has_value(), "pretty text does not parse");
  check(*from_pretty == *value, "pretty text reads back as another value");

  (void)json::describe_found(*value);
  return 0;
}

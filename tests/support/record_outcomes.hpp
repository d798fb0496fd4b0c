// tests/support/record_outcomes.hpp - what a record read gives, as one text to compare whole.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace test_support {

/// The compact write form of a read's result, or the failure's text.
template <class T>
std::string outcome(const std::expected<T, platform::json::ReadError>& result) {
  if (!result) return to_text(result.error());
  std::string out;
  platform::json::Writer w(out);
  platform::json::write(w, *result);
  return out;
}

/// The outcome of reading T from the JSON text `body`.
template <class T>
std::string from_text_outcome(std::string_view body) {
  return outcome(platform::json::from_text<T>(body));
}

/// The outcome of reading T from the value that `body` parses to.
template <class T>
std::string from_value_outcome(std::string_view body) {
  auto parsed = platform::json::parse(body);
  if (!parsed) return "does not parse: " + to_text(parsed.error());
  return outcome(platform::json::from_value<T>(std::move(*parsed)));
}

/// One input and the outcome it must have.
struct OutcomeCase {
  std::string_view in;
  std::string_view out;
};

/// Checks each case's input, read as T from text (or from its parsed value), against its outcome.
template <class T, bool from_parsed = false>
void expect_outcomes(std::span<const OutcomeCase> cases) {
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(from_parsed ? from_value_outcome<T>(c.in) : from_text_outcome<T>(c.in), c.out);
  }
}

}  // namespace test_support

/*
 * Tests parsing, matching and environment fallback for log filters. Parse accepts a
 * comma-separated list and skips empty items. Each item is either a bare level, which becomes a
 * directive with an empty target, or target=level, where the level is a name in any case or a
 * digit from 0 (off) to 5 (trace). A single bad item, a stray space or a second '=' rejects the
 * whole list. enabled picks the longest directive target that is a prefix of the event's target,
 * and filter_from_env turns an unusable variable into a fallback filter with a flag.
 */
#include "platform/log/filter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {
namespace {

using platform::os::EnvValue;

TEST(FilterParse, ReadsDirectiveLists) {
  struct {
    std::string_view in;
    std::optional<std::vector<Directive>> out;
  } cases[] = {
      {"", std::vector<Directive>{}},
      {",,", std::vector<Directive>{}},
      {"corvane=info", std::vector<Directive>{{"corvane", LevelFilter::info}}},
      {"debug", std::vector<Directive>{{"", LevelFilter::debug}}},
      {"TRACE", std::vector<Directive>{{"", LevelFilter::trace}}},
      {"corvane=Warn,,tallis::client=DEBUG,",
       std::vector<Directive>{{"corvane", LevelFilter::warn},
                              {"tallis::client", LevelFilter::debug}}},
      {"a=off,b=error,c=warn,d=info,e=debug,f=trace",
       std::vector<Directive>{{"a", LevelFilter::off},
                              {"b", LevelFilter::error},
                              {"c", LevelFilter::warn},
                              {"d", LevelFilter::info},
                              {"e", LevelFilter::debug},
                              {"f", LevelFilter::trace}}},
      {"0,a=1,b=2,c=3,d=4,e=5", std::vector<Directive>{{"", LevelFilter::off},
                                                       {"a", LevelFilter::error},
                                                       {"b", LevelFilter::warn},
                                                       {"c", LevelFilter::info},
                                                       {"d", LevelFilter::debug},
                                                       {"e", LevelFilter::trace}}},
      {"warn,corvane=debug",
       std::vector<Directive>{{"", LevelFilter::warn}, {"corvane", LevelFilter::debug}}},
      {"corvane=info,corvane=verbose", std::nullopt},
      {"corvane", std::nullopt},
      {"6", std::nullopt},
      {"05", std::nullopt},
      {"=info", std::nullopt},
      {"corvane=", std::nullopt},
      {"corvane=info=debug", std::nullopt},
      {" info", std::nullopt},
      {"corvane=info ", std::nullopt},
  };
  // The presence of a result is asserted before the directives are compared, so a wrong accept or
  // reject stops the case before *c.out could be dereferenced while empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto filter = Filter::parse(c.in);
    ASSERT_EQ(filter.has_value(), c.out.has_value());
    if (filter) {
      EXPECT_EQ(filter->directives(), *c.out);
    }
  }
}

// Targets match as plain string prefixes, so "corvane" covers "corvane_tools" but "corvan" events
// are not covered. The longest match wins whatever its position, and between equal targets the
// later directive wins. An event no directive matches is disabled, and a level passes when it is
// at least as severe as the directive's limit.
TEST(FilterEnabled, LongestMatchingTargetDecides) {
  struct {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool enabled;
  } cases[] = {
      {"corvane=info", Level::info, "corvane", true},
      {"corvane=info", Level::error, "corvane", true},
      {"corvane=info", Level::warn, "corvane::server", true},
      {"corvane=info", Level::info, "corvane_tools", true},
      {"corvane=info", Level::debug, "corvane", false},
      {"corvane=info", Level::info, "tallis::client", false},
      {"corvane=info", Level::error, "platform::mcp", false},
      {"corvane=info", Level::info, "corvan", false},
      {"", Level::error, "corvane", false},
      {"debug", Level::debug, "tallis::client", true},
      {"debug", Level::debug, "platform::mcp::service", true},
      {"debug", Level::trace, "corvane", false},
      {"warn,tallis=trace", Level::trace, "tallis::api", true},
      {"warn,tallis=trace", Level::info, "corvane", false},
      {"warn,tallis=trace", Level::warn, "corvane", true},
      {"tallis=trace,tallis::client=off", Level::error, "tallis::client", false},
      {"tallis=trace,tallis::client=off", Level::trace, "tallis::api", true},
      {"tallis::client=off,tallis=trace", Level::error, "tallis::client", false},
      {"trace,corvane=off", Level::error, "corvane", false},
      {"trace,corvane=off", Level::trace, "tallis", true},
      {"corvane=debug,corvane=error", Level::warn, "corvane", false},
      {"corvane=error,corvane=debug", Level::debug, "corvane", true},
      {"4", Level::debug, "x", true},
      {"0", Level::error, "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + std::string(c.target));
    const auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled);
  }
}

// An unset variable, one that is not valid Unicode, or one with any unparsable item yields the
// fallback with fell_back set; a set but empty value yields an empty list without fallback.
TEST(FilterFromEnv, FallsBackSilentlyOnAnythingButAValidList) {
  const std::vector<Directive> fallback = {{"corvane", LevelFilter::info}};
  struct {
    EnvValue in;
    std::vector<Directive> directives;
    bool fell_back;
  } cases[] = {
      {{EnvValue::State::not_set, "", ""}, fallback, true},
      {{EnvValue::State::not_unicode, "", "\"\\xFF\""}, fallback, true},
      {{EnvValue::State::value, "", ""}, {}, false},
      {{EnvValue::State::value, "tallis=debug", ""}, {{"tallis", LevelFilter::debug}}, false},
      {{EnvValue::State::value, "tallis=debug,corvane=loud", ""}, fallback, true},
      {{EnvValue::State::value, "debug", ""}, {{"", LevelFilter::debug}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value);
    const FilterChoice choice = filter_from_env(c.in);
    EXPECT_EQ(choice.filter.directives(), c.directives);
    EXPECT_EQ(choice.fell_back, c.fell_back);
  }
}

// An empty value means silence, not the fallback: no level passes for any target.
TEST(FilterFromEnv, EmptyValueLetsNothingThrough) {
  const FilterChoice choice = filter_from_env({EnvValue::State::value, "", ""});
  for (const Level level : {Level::trace, Level::debug, Level::info, Level::warn, Level::error}) {
    EXPECT_FALSE(choice.filter.enabled(level, "corvane"));
  }
}

}  // namespace
}  // namespace platform::log

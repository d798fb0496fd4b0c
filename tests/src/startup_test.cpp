// Start-up: configuration from the environment in its order, the colour flag and the error
// report.
#include "src/startup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace os = platform::os;
using corvane::StartupError;

os::EnvValue set(std::string value) {
  return os::EnvValue{os::EnvValue::State::value, std::move(value), ""};
}
os::EnvValue not_unicode(std::string debug) {
  return os::EnvValue{os::EnvValue::State::not_unicode, "", std::move(debug)};
}

TEST(ErrorReport, PrintsTheMessageAndItsCauses) {
  struct Case {
    StartupError error;
    std::string report;
  };
  const Case cases[] = {
      {{"connection closed: initialize request", {}},
       "Error: connection closed: initialize request\n"},
      {{"YOUTRACK_TOKEN environment variable is required", {"environment variable not found"}},
       "Error: YOUTRACK_TOKEN environment variable is required\n"
       "\n"
       "Caused by:\n"
       "    environment variable not found\n"},
      {{"top", {"first line\nsecond line"}},
       "Error: top\n"
       "\n"
       "Caused by:\n"
       "    first line\n"
       "    second line\n"},
      {{"top", {"a", "b\nb2", "c"}},
       "Error: top\n"
       "\n"
       "Caused by:\n"
       "    0: a\n"
       "    1: b\n"
       "       b2\n"
       "    2: c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(corvane::error_report(c.error), c.report);
  }
}

TEST(ErrorReport, AlignsNumbersOfTenAndMoreCauses) {
  const StartupError error{"top",
                           {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"}};
  EXPECT_EQ(corvane::error_report(error),
            "Error: top\n\nCaused by:\n"
            "    0: c0\n    1: c1\n    2: c2\n    3: c3\n    4: c4\n    5: c5\n    6: c6\n"
            "    7: c7\n    8: c8\n    9: c9\n   10: c10\n");
}

TEST(ColourFromEnv, IsOffOnlyForANonEmptyText) {
  struct Case {
    os::EnvValue no_color;
    bool colour;
  };
  const Case cases[] = {
      {os::EnvValue{}, true},           {set(""), true}, {set("1"), false}, {set("0"), false},
      {not_unicode(R"("\xFF")"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color.value + c.no_color.debug);
    EXPECT_EQ(corvane::colour_from_env(c.no_color), c.colour);
  }
}

TEST(ReadTrackerConfig, ChecksInOrderAndKeepsTheValuesAsGiven) {
  struct Case {
    std::string name;
    std::map<std::string, os::EnvValue> env;
    std::string outcome;  // "base|token", or the error report
    std::vector<std::string> lookups;
  };
  const Case cases[] = {
      {"both set",
       {{"YOUTRACK_BASE_URL", set("https://yt.example.com")}, {"YOUTRACK_TOKEN", set("perm:x")}},
       "https://yt.example.com|perm:x",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"three trailing slashes and an empty token",
       {{"YOUTRACK_BASE_URL", set("http://h:8080/yt///")}, {"YOUTRACK_TOKEN", set("")}},
       "http://h:8080/yt///|",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"surrounding spaces kept",
       {{"YOUTRACK_BASE_URL", set("  http://h/ ")}, {"YOUTRACK_TOKEN", set(" t ")}},
       "  http://h/ | t ",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"another scheme",
       {{"YOUTRACK_BASE_URL", set("ftp://h/")}, {"YOUTRACK_TOKEN", set("t")}},
       "ftp://h/|t",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"both missing",
       {},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable not found\n",
       {"YOUTRACK_BASE_URL"}},
      {"base URL not unicode",
       {{"YOUTRACK_BASE_URL", not_unicode(R"("http://h/\xFF")")}, {"YOUTRACK_TOKEN", set("t")}},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode: \"http://h/\\xFF\"\n",
       {"YOUTRACK_BASE_URL"}},
      {"bare host name",
       {{"YOUTRACK_BASE_URL", set("youtrack.example.com")}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: youtrack.example.com\n\nCaused by:\n"
       "    relative URL without a base\n",
       {"YOUTRACK_BASE_URL"}},
      {"bad port",
       {{"YOUTRACK_BASE_URL", set("http://h:99999/")}, {"YOUTRACK_TOKEN", set("t")}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: http://h:99999/\n\nCaused by:\n"
       "    invalid port number\n",
       {"YOUTRACK_BASE_URL"}},
      {"empty base URL",
       {{"YOUTRACK_BASE_URL", set("")}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: \n\nCaused by:\n"
       "    relative URL without a base\n",
       {"YOUTRACK_BASE_URL"}},
      {"token missing",
       {{"YOUTRACK_BASE_URL", set("http://h")}},
       "Error: YOUTRACK_TOKEN environment variable is required\n\nCaused by:\n"
       "    environment variable not found\n",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"token not unicode, its value not shown",
       {{"YOUTRACK_BASE_URL", set("http://h")}, {"YOUTRACK_TOKEN", not_unicode(R"("a\xC3")")}},
       "Error: YOUTRACK_TOKEN environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode\n",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"a password kept for the client",
       {{"YOUTRACK_BASE_URL", set("https://me:pa55@yt.example.com/")},
        {"YOUTRACK_TOKEN", set("t")}},
       "https://me:pa55@yt.example.com/|t",
       {"YOUTRACK_BASE_URL", "YOUTRACK_TOKEN"}},
      {"a password in a bad URL not shown",
       {{"YOUTRACK_BASE_URL", set("https://me:pa55@yt.example.com:99999/")}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: https://me:***@yt.example.com:99999/\n\n"
       "Caused by:\n    invalid port number\n",
       {"YOUTRACK_BASE_URL"}},
      {"a password in a base URL that is not unicode not shown",
       {{"YOUTRACK_BASE_URL", not_unicode(R"("http://me:pa55@h/\xFF")")}},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode: \"http://me:***@h/\\xFF\"\n",
       {"YOUTRACK_BASE_URL"}},
      {"a user name and an @ in the query of a bad URL shown",
       {{"YOUTRACK_BASE_URL", set("http://me@127.0.0.1:99999/?q=a@b")}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: http://me@127.0.0.1:99999/?q=a@b\n\n"
       "Caused by:\n    invalid port number\n",
       {"YOUTRACK_BASE_URL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lookups;
    auto config = corvane::read_tracker_config([&](std::string_view name) {
      lookups.emplace_back(name);
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? os::EnvValue{} : it->second;
    });
    const std::string outcome =
        config ? config->base_url + "|" + config->token : corvane::error_report(config.error());
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(lookups, c.lookups);
  }
}

// The rendering of a value that is not text holds escapes; the password is found in the value
// they stand for and cut out of the rendering whole.
TEST(EnvErrorText, ShowsABaseUrlThatIsNotTextWithoutItsPassword) {
  struct Case {
    os::EnvValue variable;
    std::string text;
  };
  const std::string prefix = "environment variable was not valid unicode: ";
  const Case cases[] = {
      {not_unicode(os::debug_quote("http://h/\xFF?q=a@b")), R"("http://h/\xFF?q=a@b")"},
      {not_unicode(os::debug_quote("http://me@h:99999/\xFF")), R"("http://me@h:99999/\xFF")"},
      {not_unicode(os::debug_quote("http://me:pa55@h/\xFF")), R"("http://me:***@h/\xFF")"},
      {not_unicode(os::debug_quote("http://me:p\ta\xFFss@h\xFF/")), R"("http://me:***@h\xFF/")"},
      {not_unicode(os::debug_quote("http:\\\\me:p\"55@h\xFF")), R"("http:\\\\me:***@h\xFF")"},
      {not_unicode(os::debug_quote("\x01HTTP://me:pa55@h\xFF")), R"("\u{1}HTTP://me:***@h\xFF")"},
      {not_unicode(os::debug_quote("http://me:pa55@h\\\xFF@x")), R"("http://me:***@h\\\xFF@x")"},
      {not_unicode(os::debug_quote("alice:secret@h\xFF")), R"("alice:***@h\xFF")"},
      {os::env_value_from_utf16(u"https://me:pa55@h/\xD800"), R"("https://me:***@h/\u{d800}")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(corvane::env_error_text(c.variable, corvane::Echo::url), prefix + c.text);
  }
}

}  // namespace

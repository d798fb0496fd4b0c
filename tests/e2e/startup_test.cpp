// The binary's start-up: configuration failures, the start-up log line and its colours, the
// log filter from the environment.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/child_process.hpp"

namespace {

using corvane_e2e::ChildProcess;
using corvane_e2e::Ended;
using corvane_e2e::Environment;
using corvane_e2e::mask_times;

// Runs the binary until it exits, with this environment and this text on its standard input, and
// returns the exit status, standard output and standard error that the tests compare. The default
// empty input means the child sees the end of its input at once.
Ended run(const Environment& environment, std::string_view input = "") {
  return corvane_e2e::run_to_end(corvane_e2e::corvane_command(), environment, input);
}

// Values that are bytes but not UTF-8 exist only in a POSIX environment. Windows keeps UTF-16,
// where text that does not convert is an unpaired surrogate, and wine cannot pass one from a Linux
// parent (it converts the parent's bytes itself): under wine such cases are left out, and
// tests/platform/os reads such a value from the environment of a Windows process.
constexpr bool posix_bytes = true;

// Each bad configuration must end the child with status 1, nothing on standard output and exactly
// its report on standard error. The cases also fix the order of the checks: the base URL is
// checked before the token, so "both missing" and "bad URL reported before a missing token" report
// only the base URL. A token that is not valid unicode is reported without its value. A base URL
// is echoed with its password replaced by "***".
TEST(Startup, ConfigurationFailuresEndWithTheirReport) {
  struct Case {
    std::string name;
    Environment environment;
    std::string error;
    // Set for cases whose environment holds bytes that are not UTF-8; such cases are skipped on a
    // Windows target.
    bool posix_only = false;
  };
  const Case cases[] = {
      {"base URL missing",
       {{"YOUTRACK_TOKEN", "t"}},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable not found\n"},
      {"both missing",
       {},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable not found\n"},
      {"base URL not valid unicode",
       {{"YOUTRACK_BASE_URL", "http://h\xFF/\"q\""}, {"YOUTRACK_TOKEN", "t"}},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode: \"http://h\\xFF/\\\"q\\\"\"\n",
       posix_bytes},
      {"bare host name",
       {{"YOUTRACK_BASE_URL", "youtrack.example.com"}, {"YOUTRACK_TOKEN", "t"}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: youtrack.example.com\n\nCaused by:\n"
       "    relative URL without a base\n"},
      {"bad URL reported before a missing token",
       {{"YOUTRACK_BASE_URL", "http://[::1/"}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: http://[::1/\n\nCaused by:\n"
       "    invalid IPv6 address\n"},
      {"token missing",
       {{"YOUTRACK_BASE_URL", "http://127.0.0.1:9"}},
       "Error: YOUTRACK_TOKEN environment variable is required\n\nCaused by:\n"
       "    environment variable not found\n"},
      {"token not valid unicode, its value not shown",
       {{"YOUTRACK_BASE_URL", "http://127.0.0.1:9"}, {"YOUTRACK_TOKEN", "perm:s3cret\xC3"}},
       "Error: YOUTRACK_TOKEN environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode\n",
       posix_bytes},
      {"password of a bad URL not shown",
       {{"YOUTRACK_BASE_URL", "http://me:pa55@[::1/"}, {"YOUTRACK_TOKEN", "t"}},
       "Error: YOUTRACK_BASE_URL is not a valid URL: http://me:***@[::1/\n\nCaused by:\n"
       "    invalid IPv6 address\n"},
      {"password of a base URL not valid unicode not shown",
       {{"YOUTRACK_BASE_URL", "http://me:pa55@h\xFF/"}, {"YOUTRACK_TOKEN", "t"}},
       "Error: YOUTRACK_BASE_URL environment variable is required\n\nCaused by:\n"
       "    environment variable was not valid unicode: \"http://me:***@h\\xFF/\"\n",
       posix_bytes},
  };
  for (const Case& c : cases) {
    if (c.posix_only && corvane_e2e::windows_target()) continue;
    // Names the case in any failure, since the cases share one loop.
    SCOPED_TRACE(c.name);
    // The default filter is in force: configuration failures log nothing.
    const Ended result = run(c.environment, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                            "\n");
    EXPECT_EQ(result.status, 1);
    // Empty even though a ping line is written: the child fails before it answers any request.
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, c.error);
  }
}

// Every case starts a server that gets no input, so it logs, finds the connection closed before
// initialize and exits with 1. Colour stays on unless NO_COLOR holds non-empty valid text. An
// empty filter, "off", a warnings-only filter or one naming only another target hides the INFO
// start line. A filter with any bad directive, or one that is not valid unicode, falls back whole
// to the default, which shows the start line.
TEST(Startup, LogsTheStartLineFirstInColourUnlessNoColorHoldsText) {
  const std::string plain =
      "<time>  INFO corvane: starting corvane on stdio instance= http://127.0.0.1:9/yt/// \n";
  // The time and target are dimmed, the level is green, and the field name is italic, each
  // followed by a reset sequence.
  const std::string coloured =
      "\x1b[2m<time>\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mcorvane\x1b[0m\x1b[2m:\x1b[0m starting "
      "corvane on stdio \x1b[3minstance\x1b[0m\x1b[2m=\x1b[0m http://127.0.0.1:9/yt/// \n";
  const std::string closed = "Error: connection closed: initialize request\n";
  struct Case {
    std::string name;
    Environment extra;
    std::string error;
    bool posix_only = false;
  };
  const Case cases[] = {
      {"NO_COLOR not set", {}, coloured + closed},
      {"NO_COLOR empty", {{"NO_COLOR", ""}}, coloured + closed},
      {"NO_COLOR not valid unicode", {{"NO_COLOR", "\xFF"}}, coloured + closed, posix_bytes},
      {"NO_COLOR 1", {{"NO_COLOR", "1"}}, plain + closed},
      {"filter empty: silent", {{"NO_COLOR", "1"}, {"CORVANE_LOG", ""}}, closed},
      {"filter off", {{"NO_COLOR", "1"}, {"CORVANE_LOG", "off"}}, closed},
      {"filter for warnings only", {{"NO_COLOR", "1"}, {"CORVANE_LOG", "corvane=warn"}}, closed},
      {"filter with a bad directive falls back whole",
       {{"NO_COLOR", "1"}, {"CORVANE_LOG", "corvane=warn,corvane=loud"}},
       plain + closed},
      {"filter not valid unicode falls back",
       {{"NO_COLOR", "1"}, {"CORVANE_LOG", "corvane=warn\xFF"}},
       plain + closed,
       posix_bytes},
      {"filter naming another target",
       {{"NO_COLOR", "1"}, {"CORVANE_LOG", "tallis=debug"}},
       closed},
  };
  for (const Case& c : cases) {
    if (c.posix_only && corvane_e2e::windows_target()) continue;
    SCOPED_TRACE(c.name);
    // The token is empty, yet the child still gets as far as the start line. The base URL, padded
    // with spaces and trailing slashes, must appear unchanged after "instance=".
    Environment environment = {{"YOUTRACK_BASE_URL", " http://127.0.0.1:9/yt/// "},
                               {"YOUTRACK_TOKEN", ""}};
    // The case's entries come after the base ones.
    environment.insert(environment.end(), c.extra.begin(), c.extra.end());
    const Ended result = run(environment);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    // The timestamp of each line is compared as "<time>", as the expected texts show.
    EXPECT_EQ(mask_times(result.error), c.error);
  }
}

// The first error line is read before anything is written to the child, so the start line must be
// logged before the child waits for the handshake. With CORVANE_LOG unset, the default filter
// shows it. Closing the input then ends the child with status 1 and only the closed report after
// that line.
TEST(Startup, LogsBeforeTheHandshakeBegins) {
  ChildProcess child(
      corvane_e2e::corvane_command(),
      {{"YOUTRACK_BASE_URL", "http://127.0.0.1:9"}, {"YOUTRACK_TOKEN", "t"}, {"NO_COLOR", "1"}});
  // Nothing has been written to the child yet.
  EXPECT_EQ(mask_times(child.read_error_line().value_or("none")),
            "<time>  INFO corvane: starting corvane on stdio instance=http://127.0.0.1:9");
  child.close_input();
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.rest_of_error(), "Error: connection closed: initialize request\n");
}

// "0", text, a negative number and a number wider than a machine word each end in a fatal error
// naming the value. "+3" and "1" are accepted, and the child then ends like the others for want of
// an initialize request.
TEST(Startup, WorkerCountMustBeAPositiveNumber) {
  const std::string fatal = "fatal error in thread 'main' at src/main.cpp:<line>: ";
  const std::string not_a_number =
      "CORVANE_WORKER_THREADS must be a positive decimal number that fits a machine word, not ";
  const int aborted = corvane_e2e::fatal_status();
  struct Case {
    std::string count;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"0", aborted, fatal + "CORVANE_WORKER_THREADS cannot be 0\n"},
      {"x", aborted, fatal + not_a_number + "\"x\"\n"},
      {"-1", aborted, fatal + not_a_number + "\"-1\"\n"},
      {"99999999999999999999999", aborted,
       fatal + not_a_number + "\"99999999999999999999999\"\n"},
      {"+3", 1, "Error: connection closed: initialize request\n"},
      {"1", 1, "Error: connection closed: initialize request\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // An empty CORVANE_LOG keeps the log silent, so standard error holds only the fatal report or
    // the closed report.
    const Ended result = run({{"CORVANE_WORKER_THREADS", c.count},
                              {"YOUTRACK_BASE_URL", "http://127.0.0.1:9"},
                              {"YOUTRACK_TOKEN", "t"},
                              {"CORVANE_LOG", ""}});
    EXPECT_EQ(result.status, c.status);
    // For example, "src/main.cpp:212:" becomes "src/main.cpp:<line>:".
    EXPECT_EQ(result.output, "");
    // The source line moves with every edit of main; the rest of the report stays.
    EXPECT_EQ(std::regex_replace(result.error, std::regex(R"(\.cpp:[0-9]+:)"), ".cpp:<line>:"),
              c.error);
  }
}

}  // namespace

#include "platform/os/os.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <thread>

namespace platform::os {
namespace {

#ifndef _WIN32
// These cases set variables and replace descriptors with POSIX calls.
std::string state_name(EnvValue::State s) {
  switch (s) {
    case EnvValue::State::not_set:
      return "not_set";
    case EnvValue::State::not_unicode:
      return "not_unicode";
    case EnvValue::State::value:
      return "value";
  }
  return "?";
}

TEST(GetEnv, ReportsStateValueAndDebugText) {
  struct {
    const char* raw;  // nullptr: unset
    std::string state, value, debug;
  } cases[] = {
      {nullptr, "not_set", "", ""},
      {"", "value", "", ""},
      {"http://x/ y", "value", "http://x/ y", ""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "value", "caf\xC3\xA9 \xF0\x9F\x98\x80", ""},
      {"a\xFF"
       "b",
       "not_unicode", "", "\"a\\xFFb\""},
      {"\xC3", "not_unicode", "", "\"\\xC3\""},
      {"\xC0\xAF", "not_unicode", "", "\"\\xC0\\xAF\""},
      {"\xED\xA0\x80", "not_unicode", "", "\"\\xED\\xA0\\x80\""},
      {"q\"b\\\t\r\n\x01\x7f\xC2\x85\xFE", "not_unicode", "",
       "\"q\\\"b\\\\\\t\\r\\n\\u{1}\\u{7f}\\u{85}\\xFE\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw == nullptr ? "unset" : c.raw);
    if (c.raw == nullptr) {
      ::unsetenv("CORVANE_OS_TEST_VAR");
    } else {
      ::setenv("CORVANE_OS_TEST_VAR", c.raw, 1);
    }
    const EnvValue v = get_env("CORVANE_OS_TEST_VAR");
    EXPECT_EQ(state_name(v.state), c.state);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.debug, c.debug);
    EXPECT_EQ(env_is_set("CORVANE_OS_TEST_VAR"), c.raw != nullptr);
  }
  ::unsetenv("CORVANE_OS_TEST_VAR");
}

TEST(GetEnv, NamesThatCannotExistAreNotSet) {
  ::setenv("CORVANE_OS_TEST_A", "1", 1);
  for (std::string_view name : {std::string_view("CORVANE_OS_TEST_A=1"), std::string_view(""),
                                std::string_view("CORVANE_OS_TEST_A\0", 18)}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(state_name(get_env(name).state), "not_set");
  }
  ::unsetenv("CORVANE_OS_TEST_A");
}

#endif

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\xBF\xBF", false},      // surrogate
      {"\xE2\x82", false},          // truncated
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_quote(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(ThreadName, KeepsTheWholeNamePerThread) {
  std::string seen_before, seen_after;
  std::thread t([&] {
    seen_before = current_thread_name();
    set_current_thread_name("corvane-worker-with-a-long-name");
    seen_after = current_thread_name();
  });
  t.join();
  EXPECT_EQ(seen_before, "<unnamed>");
  EXPECT_EQ(seen_after, "corvane-worker-with-a-long-name");
}

TEST(LogicalProcessors, IsAtLeastOne) {
  EXPECT_GE(logical_processors(), 1u);
}

#ifndef _WIN32
// Runs `body` with the descriptor `fd` replaced by `replacement`, restoring it afterwards.
template <class F>
void with_fd(int fd, int replacement, F body) {
  const int saved = ::dup(fd);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(replacement, fd), fd);
  body();
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
}

TEST(Stdio, ReadsStdinUntilEndOfInput) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], "line one\nrest", 13), 13);
  ::close(p[1]);
  std::string got;
  std::string error;
  with_fd(STDIN_FILENO, p[0], [&] {
    char buf[4];
    while (true) {
      auto n = read_stdin(buf, sizeof buf);
      if (!n) {
        error = n.error();
        break;
      }
      if (*n == 0) break;
      got.append(buf, *n);
    }
  });
  ::close(p[0]);
  EXPECT_EQ(got, "line one\nrest");
  EXPECT_EQ(error, "");
}

TEST(Stdio, WritesAllBytesAndReportsAClosedPipe) {
  ignore_sigpipe();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::expected<void, std::string> first, second;
  with_fd(STDOUT_FILENO, p[1], [&] {
    first = write_stdout("{\"jsonrpc\":\"2.0\"}\n");
    ::close(p[0]);
    second = write_stdout("more\n");
  });
  ::close(p[1]);
  EXPECT_TRUE(first.has_value());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Broken pipe (os error 32)");
}

#endif

}  // namespace
}  // namespace platform::os

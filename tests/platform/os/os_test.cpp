#include "platform/os/os.hpp"

#include <gtest/gtest.h>

#include "tests/platform/os/system_text.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace platform::os {
namespace {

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

TEST(EnvFromUtf16, ConvertsLosslessValuesAndRendersUnpairedSurrogates) {
  struct {
    std::u16string_view raw;
    std::string state, value, debug;
  } cases[] = {
      {u"", "value", "", ""},
      {u"http://x/ y", "value", "http://x/ y", ""},
      {u"caf\u00e9 \U0001F600 \uFFFD", "value", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD", ""},
      {u"\xD800", "not_unicode", "", "\"\\u{d800}\""},
      {u"a\xDC00" u"b", "not_unicode", "", "\"a\\u{dc00}b\""},
      // A pair in the wrong order is two unpaired surrogates; a whole pair stays one character.
      {u"\xDFFF\xDBFF", "not_unicode", "", "\"\\u{dfff}\\u{dbff}\""},
      {u"\U0001F600\xD83D", "not_unicode", "", "\"\xF0\x9F\x98\x80\\u{d83d}\""},
      {u"q\"b\\\t\r\n\x01\x7f\x85\u00e9\xDABC", "not_unicode", "",
       "\"q\\\"b\\\\\\t\\r\\n\\u{1}\\u{7f}\\u{85}\xC3\xA9\\u{dabc}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + c.debug);
    const EnvValue v = env_value_from_utf16(c.raw);
    EXPECT_EQ(state_name(v.state), c.state);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.debug, c.debug);
  }
}

#ifdef _WIN32
// Windows keeps the environment as UTF-16; SetEnvironmentVariableW puts into it what no POSIX
// parent could pass, such as a lone surrogate.
TEST(GetEnv, ReadsTheUtf16EnvironmentOfWindows) {
  struct {
    const wchar_t* raw;  // nullptr: unset
    std::string state, value, debug;
  } cases[] = {
      {nullptr, "not_set", "", ""},
      {L"", "value", "", ""},
      {L"caf\u00e9 \U0001F600", "value", "caf\xC3\xA9 \xF0\x9F\x98\x80", ""},
      {L"x\xD800y", "not_unicode", "", "\"x\\u{d800}y\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + c.debug);
    ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANE_OS_TEST_VAR", c.raw));
    const EnvValue v = get_env("CORVANE_OS_TEST_VAR");
    EXPECT_EQ(state_name(v.state), c.state);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.debug, c.debug);
    EXPECT_EQ(env_is_set("CORVANE_OS_TEST_VAR"), c.raw != nullptr);
  }
  // Names match without regard to case, as everywhere on Windows.
  ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANE_OS_TEST_VAR", L"upper"));
  EXPECT_EQ(get_env("corvane_os_test_var").value, "upper");
  SetEnvironmentVariableW(L"CORVANE_OS_TEST_VAR", nullptr);
}

TEST(GetEnv, ReadsValuesLongerThanAFirstGuess) {
  const std::wstring long_value(5000, L'v');
  ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANE_OS_TEST_VAR", long_value.c_str()));
  EXPECT_EQ(get_env("CORVANE_OS_TEST_VAR").value, std::string(5000, 'v'));
  SetEnvironmentVariableW(L"CORVANE_OS_TEST_VAR", nullptr);
}

TEST(GetEnv, NamesThatCannotExistAreNotSet) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANE_OS_TEST_A", L"1"));
  for (std::string_view name : {std::string_view("CORVANE_OS_TEST_A=1"), std::string_view(""),
                                std::string_view("CORVANE_OS_TEST_A\0", 18)}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(state_name(get_env(name).state), "not_set");
  }
  SetEnvironmentVariableW(L"CORVANE_OS_TEST_A", nullptr);
}
#else
// These cases set variables and replace descriptors with POSIX calls.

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

// Set through the C runtime, which on Windows sets the process's own block as well: both lose it.
TEST(RemoveEnv, TakesTheVariableOutOfTheEnvironment) {
#ifdef _WIN32
  ASSERT_EQ(_putenv_s("CORVANE_OS_TEST_GONE", "secret"), 0);
#else
  ASSERT_EQ(::setenv("CORVANE_OS_TEST_GONE", "secret", 1), 0);
#endif
  // A name that cannot exist is not another spelling of this one.
  remove_env("CORVANE_OS_TEST_GONE=secret");
  EXPECT_EQ(get_env("CORVANE_OS_TEST_GONE").value, "secret");
  remove_env("CORVANE_OS_TEST_GONE");
  EXPECT_FALSE(env_is_set("CORVANE_OS_TEST_GONE"));
  EXPECT_EQ(std::getenv("CORVANE_OS_TEST_GONE"), nullptr);
  remove_env("CORVANE_OS_TEST_GONE");
  EXPECT_FALSE(env_is_set("CORVANE_OS_TEST_GONE"));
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

// Reads standard input a few bytes at a time until its end, or until a read fails with `error`.
[[maybe_unused]] void read_all_stdin(std::string& got, std::string& error) {
  char buf[4];
  while (true) {
    auto n = read_stdin(buf, sizeof buf);
    if (!n) {
      error = n.error();
      return;
    }
    if (*n == 0) return;
    got.append(buf, *n);
  }
}

// A thread_local whose destructor counts the words of it that changed since it was made.
std::atomic<int> changed_words{-1};
struct Canary {
  static constexpr std::uint64_t pattern = 0x5a5a'1234'a5a5'4321;
  std::uint64_t words[8] = {pattern, pattern, pattern, pattern, pattern, pattern, pattern, pattern};
  ~Canary() {
    int changed = 0;
    for (const std::uint64_t word : words)
      changed += word != pattern ? 1 : 0;
    changed_words = changed;
  }
};
// At namespace scope: each thread makes its own on first use and destroys it when it ends.
thread_local Canary canary;

TEST(ThreadExit, DestroysThreadLocalsBeforeTheirStorageIsFreed) {
  std::thread t([] {
    canary.words[0] = Canary::pattern;
    // Other heap traffic of the thread, as any worker has.
    std::vector<std::string> churn(64, std::string(100, 'x'));
  });
  t.join();
  EXPECT_EQ(changed_words.load(), 0);
}

TEST(LogicalProcessors, IsAtLeastOne) {
  EXPECT_GE(logical_processors(), 1u);
}

#ifdef _WIN32
TEST(ThreadName, IsTheThreadDescriptionOfWindows) {
  // GetThreadDescription is missing from mingw's headers, like SetThreadDescription.
  using Read = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto read = reinterpret_cast<Read>(reinterpret_cast<Symbol>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  ASSERT_NE(read, nullptr);
  std::wstring described;
  std::thread t([&] {
    set_current_thread_name("corvane-worker-with-a-long-name");
    PWSTR text = nullptr;
    if (SUCCEEDED(read(GetCurrentThread(), &text)) && text != nullptr) {
      described = text;
      LocalFree(text);
    }
  });
  t.join();
  EXPECT_TRUE(described == L"corvane-worker-with-a-long-name");
}

TEST(LogicalProcessors, FollowsTheAffinityOfTheProcess) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const DWORD_PTR lowest = process & (~process + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  const unsigned restricted = logical_processors();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
  EXPECT_EQ(restricted, 1u);
  EXPECT_EQ(logical_processors(), static_cast<unsigned>(std::popcount(process)));
}

// Runs `body` with the standard handle `which` replaced by `replacement`, restoring it afterwards.
template <class F>
void with_handle(DWORD which, HANDLE replacement, F body) {
  HANDLE saved = GetStdHandle(which);
  ASSERT_TRUE(SetStdHandle(which, replacement));
  body();
  ASSERT_TRUE(SetStdHandle(which, saved));
}

// Bytes that a text-mode stream would change: a line feed without a carriage return, a carriage
// return line feed, and Ctrl-Z, which ends a text-mode read.
constexpr std::string_view binary_bytes = "line one\nline two\r\n\x1a after Ctrl-Z\nrest";

TEST(Stdio, ReadsStdinBytesUntilEndOfInput) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(write_end, binary_bytes.data(), static_cast<DWORD>(binary_bytes.size()),
                        &written, nullptr));
  CloseHandle(write_end);
  std::string got;
  std::string error;
  with_handle(STD_INPUT_HANDLE, read_end, [&] { read_all_stdin(got, error); });
  CloseHandle(read_end);
  EXPECT_EQ(got, binary_bytes);
  EXPECT_EQ(error, "");
}

TEST(Stdio, WritesAllBytesAndReportsAClosedPipe) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  std::expected<void, std::string> first, second;
  std::string got(binary_bytes.size() + 1, '\0');
  DWORD read = 0;
  with_handle(STD_OUTPUT_HANDLE, write_end, [&] {
    first = write_stdout(binary_bytes);
    ASSERT_TRUE(ReadFile(read_end, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
    CloseHandle(read_end);
    second = write_stdout("more\n");
  });
  CloseHandle(write_end);
  EXPECT_TRUE(first.has_value());
  got.resize(read);
  EXPECT_EQ(got, binary_bytes);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), system_text(ERROR_NO_DATA) + " (os error 232)");
}
#endif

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
  with_fd(STDIN_FILENO, p[0], [&] { read_all_stdin(got, error); });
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

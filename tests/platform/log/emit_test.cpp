/*
 * Tests the process-wide log: install takes a Config of filter, colour flag, line sink and clock,
 * and emit formats each enabled event as one line and passes it to the sink. Because the installed
 * log is global, the fixture's TearDown uninstalls it after each test, and the looping test
 * uninstalls between cases, since a second install fails. Expected lines fix the format: a UTC
 * timestamp with six fractional digits, the level padded to five characters, an optional span
 * name, the target, the message, then fields. With colour on, each part is wrapped in ANSI escape
 * sequences.
 */
#include "platform/log/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/install.hpp"
#include "tests/support/uninstall_log.hpp"

namespace platform::log {
namespace {

using namespace std::chrono;

// The lines a test's sink received, in order.
struct Captured {
  // The mutex is needed because LinesFromManyThreadsArriveWhole calls the sink from four threads
  // at once.
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Dereferences the parse result, so callers must pass a valid filter string; the clock always
// returns the given time, and nullopt simulates a clock that cannot be read.
Config capturing(Captured& captured, std::string_view filter, bool colour,
                 std::optional<Timestamp> time) {
  return Config{*Filter::parse(filter), colour,
                [&captured](std::string_view line) {
                  std::lock_guard lock(captured.mutex);
                  captured.lines.emplace_back(line);
                },
                [time] { return time; }};
}

// A fixed instant makes the timestamps predictable; the microseconds 123456 show that all six
// fractional digits are printed.
const Timestamp fixed_time =
    sys_days{year{2026} / 3 / 7} + hours{9} + minutes{4} + seconds{5} + microseconds{123456};

class Emit : public ::testing::Test {
 protected:
  void TearDown() override { test_support::uninstall_log(); }
  Captured captured;
};

// An event emitted before install is dropped, not buffered: installing afterwards delivers
// nothing.
TEST_F(Emit, DoesNothingBeforeInstall) {
  EXPECT_FALSE(enabled(Level::error, "corvane"));
  emit(Level::error, "corvane", "lost");
  ASSERT_TRUE(install(capturing(captured, "trace", false, fixed_time)));
  EXPECT_TRUE(captured.lines.empty());
}

// The fallback filter lets only the info event from "corvane" through, hiding debug from "corvane"
// and info from "tallis::client"; a display field's value is printed without quotes.
TEST_F(Emit, WritesTheStartupEventThroughTheFallbackFilter) {
  struct {
    bool colour;
    std::string_view line;
  } cases[] = {
      {false,
       "2026-03-07T09:04:05.123456Z  INFO corvane: starting corvane on stdio instance=http://x\n"},
      {true,
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mcorvane\x1b[0m"
       "\x1b[2m:\x1b[0m starting corvane on stdio \x1b[3minstance\x1b[0m\x1b[2m=\x1b[0mhttp://x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Captured lines;
    ASSERT_TRUE(install(Config{fallback_filter(), c.colour,
                               [&lines](std::string_view line) { lines.lines.emplace_back(line); },
                               [] { return std::optional<Timestamp>(fixed_time); }}));
    emit(Level::debug, "corvane", "hidden debug");
    emit(Level::info, "tallis::client", "hidden client");
    emit(Level::info, "corvane", "starting corvane on stdio", {display("instance", "http://x")});
    EXPECT_EQ(lines.lines, std::vector<std::string>{std::string(c.line)});
    // Uninstall before the next iteration, since install refuses while a log is present.
    test_support::uninstall_log();
  }
}

// Fields show their kinds: text values are quoted ("e"), while display and number values are
// printed bare.
TEST_F(Emit, FiltersByTargetAndLevel) {
  ASSERT_TRUE(install(capturing(captured, "warn,tallis::client=debug", false, fixed_time)));
  EXPECT_TRUE(enabled(Level::debug, "tallis::client"));
  EXPECT_FALSE(enabled(Level::debug, "tallis::api"));
  emit(Level::debug, "tallis::client", "retrying GET",
       {display("url", "http://h/api/x"), number("attempt", std::int64_t{2})});
  emit(Level::info, "corvane", "dropped");
  emit(Level::warn, "corvane", "kept", {text("error", "e")});
  const std::vector<std::string> expected = {
      "2026-03-07T09:04:05.123456Z DEBUG tallis::client: retrying GET url=http://h/api/x "
      "attempt=2\n",
      "2026-03-07T09:04:05.123456Z  WARN corvane: kept error=\"e\"\n"};
  EXPECT_EQ(captured.lines, expected);
}

TEST_F(Emit, EmptyFilterIsSilent) {
  ASSERT_TRUE(install(capturing(captured, "", true, fixed_time)));
  emit(Level::error, "corvane", "nothing");
  EXPECT_FALSE(enabled(Level::error, "corvane"));
  EXPECT_TRUE(captured.lines.empty());
}

// A clock that yields nothing prints "<unknown time>", and the span's name appears before the
// event's own target.
TEST_F(Emit, UnreadableClockAndSpans) {
  ASSERT_TRUE(install(capturing(captured, "info", false, std::nullopt)));
  const Span serve{"serve_inner", Level::info, "platform::mcp"};
  emit(Level::info, "platform::mcp::service", "input stream terminated", {}, &serve);
  EXPECT_EQ(captured.lines, std::vector<std::string>{
                                "<unknown time>  INFO serve_inner: platform::mcp::service: input "
                                "stream terminated\n"});
}

// The failed second install must leave the first sink in place: it alone receives the next event.
TEST_F(Emit, SecondInstallFails) {
  ASSERT_TRUE(install(capturing(captured, "trace", false, fixed_time)));
  Captured other;
  const auto second = install(capturing(other, "trace", false, fixed_time));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a log is already installed");
  emit(Level::info, "x", "first sink only");
  EXPECT_EQ(captured.lines.size(), 1u);
  EXPECT_TRUE(other.lines.empty());
}

// Four threads each emit 200 lines, 800 in all; each line must arrive whole, and each thread's
// lines keep their order even though threads interleave.
TEST_F(Emit, LinesFromManyThreadsArriveWhole) {
  ASSERT_TRUE(install(capturing(captured, "trace", false, fixed_time)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string name = "thread" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        emit(Level::info, "x", name, {number("i", std::int64_t{i})});
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  ASSERT_EQ(captured.lines.size(), 800u);
  std::vector<int> next(4, 0);
  for (const std::string& line : captured.lines) {
    // The digit after "thread" identifies the sender, and next[t] checks that thread's i values
    // arrive as 0, 1, 2 and so on up to 199.
    const int t = line[line.find("thread") + 6] - '0';
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(line, "2026-03-07T09:04:05.123456Z  INFO x: thread" + std::to_string(t) +
                        " i=" + std::to_string(next[t]++) + "\n");
  }
}

// system_time must fall between two system_clock readings floored to microseconds, taken just
// before and just after it.
TEST(SystemTime, FollowsTheSystemClock) {
  const auto before = floor<microseconds>(system_clock::now());
  const auto now = system_time();
  const auto after = floor<microseconds>(system_clock::now());
  ASSERT_TRUE(now);
  EXPECT_LE(before, *now);
  EXPECT_LE(*now, after);
}

}  // namespace
}  // namespace platform::log

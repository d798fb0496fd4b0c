// The binary under load: many calls in flight at once, a bounded soak of 10,000 calls whose
// memory stays flat after warm-up, and the end of input while dozens of calls still run.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::mask_times;
using corvane_e2e::Session;
using corvane_e2e::text_result;

const std::string users_me = "/api/users/me?fields=id,login,fullName,email,banned";
const std::string user_body = R"({"id":"1-1","login":"load","fullName":"Load Test"})";
const std::string user_text =
    R"({\n  \"id\": \"1-1\",\n  \"login\": \"load\",\n  \"fullName\": \"Load Test\",\n)"
    R"(  \"email\": \"\",\n  \"banned\": false\n})";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The resident set size of `pid` in bytes, from its VmRSS line; 0 when it cannot be read.
std::size_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The numeric id of a reply line that begins {"jsonrpc":"2.0","id":N,; 0 when it does not.
std::uint64_t reply_id(std::string_view line) {
  constexpr std::string_view head = R"({"jsonrpc":"2.0","id":)";
  if (!line.starts_with(head)) return 0;
  line.remove_prefix(head.size());
  std::uint64_t id = 0;
  std::from_chars(line.data(), line.data() + line.size(), id);
  return id;
}

// Calls get_current_user with ids from 1 up and keeps `window` calls in flight until `total`
// replies have come, checking each; counts the replies per id in `answers`.
class Soak {
 public:
  Soak(Session& session, std::size_t total, std::size_t window)
      : session_(session), window_(window), answers_(total + 1, 0) {}

  // Goes on until `count` calls have been answered and none is in flight.
  void run_until(std::size_t count) {
    while (answered_ < count) {
      while (next_id_ <= count && next_id_ - 1 - answered_ < window_) {
        session_.send(call(std::to_string(next_id_), "get_current_user", "{}"));
        ++next_id_;
      }
      const auto line = session_.child.read_line();
      ASSERT_TRUE(line.has_value());
      const std::uint64_t id = reply_id(*line);
      ASSERT_TRUE(id > 0 && id < next_id_) << *line;
      ASSERT_EQ(*line, text_result(std::to_string(id), user_text));
      ++answers_[id];
      ++answered_;
    }
  }

  // The ids that were not answered exactly once.
  [[nodiscard]] std::vector<std::size_t> misanswered() const {
    std::vector<std::size_t> ids;
    for (std::size_t id = 1; id < answers_.size(); ++id) {
      if (answers_[id] != 1) ids.push_back(id);
    }
    return ids;
  }

 private:
  Session& session_;
  std::size_t window_;
  std::vector<int> answers_;
  std::size_t next_id_ = 1;
  std::size_t answered_ = 0;
};

TEST(Load, TenThousandCallsAreEachAnsweredOnceAndMemoryStaysFlat) {
  Session session;
  session.tracker.on("GET", users_me).reply(200, user_body);
  ASSERT_TRUE(session.initialize());
  const pid_t pid = session.child.pid();
  ASSERT_GT(pid, 0);

  Soak soak(session, 10000, 64);
  ASSERT_NO_FATAL_FAILURE(soak.run_until(2000));
  const std::size_t warm = resident_bytes(pid);
  ASSERT_NO_FATAL_FAILURE(soak.run_until(10000));
  const std::size_t after = resident_bytes(pid);
  EXPECT_EQ(soak.misanswered(), std::vector<std::size_t>{});
  ASSERT_GT(warm, 0u);
  // A leak of 1 KB per call would add 8 MB over the 8,000 calls. Between these two points the
  // allocator's per-thread arenas alone still grow by up to about 4.5 MB. Under a sanitizer the
  // resident size counts the sanitizer's own shadow and quarantine, not the program's memory.
  if (!sanitized) {
    EXPECT_LT(after, warm + (8u << 20))
        << "VmRSS after 2,000 calls " << warm << ", after 10,000 " << after;
  }
  EXPECT_EQ(session.tracker.requests().size(), 10000u);

  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(session.child.rest_of_output(), "");
}

TEST(Load, SixtyFourCallsInFlightAreAllAnsweredAfterTheEndOfInput) {
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "platform::mcp::service=info"}});
  session.tracker.on("GET", users_me).reply(200, user_body);
  session.tracker.hold_answers_until(1000);
  ASSERT_TRUE(session.initialize());
  std::string calls;
  for (int id = 1; id <= 64; ++id)
    calls += call(std::to_string(id), "get_current_user", "{}") + "\n";
  session.child.write(calls);
  // All 64 have reached the tracker, so all are running at once.
  session.wait_for_tracker_requests(64);
  session.child.close_input();
  while (auto line = session.child.read_error_line()) {
    if (line->ends_with("input stream terminated")) break;
  }
  session.tracker.hold_answers_until(0);

  std::vector<std::string> replies;
  for (int i = 0; i < 64; ++i)
    replies.push_back(session.child.read_line().value_or("none"));
  std::vector<std::string> expected;
  for (int id = 1; id <= 64; ++id)
    expected.push_back(text_result(std::to_string(id), user_text));
  std::sort(replies.begin(), replies.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replies, expected);
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(session.child.rest_of_output(), "");
  EXPECT_EQ(mask_times(session.child.rest_of_error()),
            "<time>  INFO serve_inner: platform::mcp::service: serve finished "
            "quit_reason=closed\n");
}

}  // namespace

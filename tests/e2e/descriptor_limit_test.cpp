// The binary with few descriptors to spare (RLIMIT_NOFILE 64, eight workers): calls that find no
// descriptor left for a connection fail with their transport error, and the program serves on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::ChildProcess;
using corvane_e2e::error_reply;
using corvane_e2e::text_result;
using test_support::FakeTracker;
using namespace std::chrono_literals;

const std::string users_me = "/api/users/me?fields=id,login,fullName,email,banned";
const std::string user_body = R"({"id":"1-1","login":"few","fullName":"Few Descriptors"})";
const std::string user_text =
    R"({\n  \"id\": \"1-1\",\n  \"login\": \"few\",\n  \"fullName\": \"Few Descriptors\",\n)"
    R"(  \"email\": \"\",\n  \"banned\": false\n})";

// The child's reply lines, read by a thread of their own while the test watches the tracker.
class Replies {
 public:
  explicit Replies(ChildProcess& child)
      : child_(child), reader_([this, &child] {
          while (auto line = child.read_line()) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(*line));
            changed_.notify_all();
          }
          std::lock_guard lock(mutex_);
          ended_ = true;
          changed_.notify_all();
        }) {}
  // Closing the input ends the child, and with it its output, should a test end early.
  ~Replies() {
    child_.close_input();
    reader_.join();
  }
  Replies(const Replies&) = delete;
  Replies& operator=(const Replies&) = delete;

  // Waits until `done(lines)` holds, looking again at least every few milliseconds; false when the
  // output ended or the guard passed first.
  template <class Done>
  bool wait_until(Done done) {
    std::unique_lock lock(mutex_);
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (!done(lines_)) {
      if (ended_ || std::chrono::steady_clock::now() > guard) return false;
      changed_.wait_for(lock, 5ms);
    }
    return true;
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  ChildProcess& child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  std::thread reader_;
};

TEST(DescriptorLimit, CallsWithoutADescriptorFailAndTheProgramServesOn) {
  // Wine needs descriptors of its own, and its process is not the program's.
  if (corvane_e2e::windows_target()) GTEST_SKIP() << "a POSIX descriptor limit";
  constexpr std::size_t held_first = 16;
  constexpr std::size_t more = 60;
  FakeTracker tracker;
  tracker.on("GET", users_me).reply(200, user_body);
  tracker.hold_answers_until(std::numeric_limits<std::size_t>::max());
  ChildProcess child(corvane_e2e::corvane_command(),
                     {{"YOUTRACK_BASE_URL", tracker.base_url()},
                      {"YOUTRACK_TOKEN", "t"},
                      {"CORVANE_LOG", ""},
                      {"CORVANE_WORKER_THREADS", "8"}},
                     ChildProcess::Output::piped, 64);
  child.write(corvane_e2e::initialize_request("0", "2025-11-25") + "\n");
  ASSERT_EQ(child.read_line(), corvane_e2e::initialize_reply("0", "2025-11-25"));
  Replies replies(child);

  const auto send_calls = [&](std::size_t first, std::size_t count) {
    std::string lines;
    for (std::size_t id = first; id < first + count; ++id)
      lines += call(std::to_string(id), "get_current_user", "{}") + "\n";
    child.write(lines);
  };
  // Sixteen calls held by the tracker keep their connections open.
  send_calls(1, held_first);
  ASSERT_TRUE(replies.wait_until([&](const std::vector<std::string>& lines) {
    return !lines.empty() || tracker.requests().size() == held_first;
  }));
  ASSERT_EQ(replies.lines(), std::vector<std::string>{});
  // Each further call either reaches the tracker and is held too, or fails for want of a
  // descriptor (after its retries); the answers are released once every one has gone one way or
  // the other, which is when every reply so far plus every request the tracker holds make one per
  // call.
  send_calls(held_first + 1, more);
  const bool settled = replies.wait_until([&](const std::vector<std::string>& lines) {
    return lines.size() + tracker.requests().size() == held_first + more;
  });
  tracker.hold_answers_until(0);
  ASSERT_TRUE(settled) << "calls neither failed nor reached the tracker";
  ASSERT_TRUE(replies.wait_until(
      [&](const std::vector<std::string>& lines) { return lines.size() == held_first + more; }));

  const std::string url = tracker.base_url() + users_me;
  const std::string failed =
      "transport error to " + url + ": error sending request for url (" + url + ")";
  struct Reply {
    std::size_t id;
    bool failed;
  };
  std::map<std::string, Reply> known;
  for (std::size_t id = 1; id <= held_first + more; ++id) {
    known.emplace(text_result(std::to_string(id), user_text), Reply{id, false});
    known.emplace(error_reply(std::to_string(id), -32603, failed), Reply{id, true});
  }
  std::vector<std::string> answers(held_first + more + 1);
  std::size_t errors = 0;
  for (const std::string& line : replies.lines()) {
    const auto found = known.find(line);
    if (found == known.end()) {
      ADD_FAILURE() << "unexpected reply: " << line;
      continue;
    }
    answers[found->second.id] += found->second.failed ? "failed" : "result";
    if (found->second.failed) ++errors;
  }
  // Every call answered once; the sixteen held first with their result.
  for (std::size_t id = 1; id <= held_first + more; ++id) {
    SCOPED_TRACE(id);
    if (id <= held_first) {
      EXPECT_EQ(answers[id], "result");
    } else {
      EXPECT_TRUE(answers[id] == "result" || answers[id] == "failed") << answers[id];
    }
  }
  EXPECT_EQ(tracker.requests().size(), held_first + more - errors);
  child.close_input();
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace

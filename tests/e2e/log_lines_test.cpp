// Log lines longer than a pipe holds, emitted by several worker threads at once, reach standard
// error whole: no line is cut into by another.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::mask_times;
using corvane_e2e::Session;
using corvane_e2e::text_result;

// The lines of `text`, each without its line feed.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(LogLines, LongLinesOfSeveralThreadsComeOutWhole) {
  // Three workers, four calls on each: twelve replies of about 128 KB each, twice what a pipe
  // holds, every one logged by the worker that made it while the others log theirs. A call's 10 s
  // also pays for the decoding of the calls before it on its worker: under a sanitizer on a loaded
  // machine, replies of 300 KB outlasted it.
  constexpr int calls = 12;
  Session session(
      {{"CORVANE_WORKER_THREADS", "3"}, {"CORVANE_LOG", "platform::mcp::service=debug"}});
  std::string full_name;
  for (std::size_t i = 0; i < 128 * 1024; ++i)
    full_name += static_cast<char>('a' + i % 26);
  session.tracker.on("GET", "/api/users/me")
      .reply(200, R"({"id":"1-1","login":"big","fullName":")" + full_name + "\"}");
  // Every answer goes out once all the calls are at the tracker, so the replies come together.
  session.tracker.hold_answers_until(calls);
  ASSERT_TRUE(session.initialize());
  std::string lines;
  for (int id = 1; id <= calls; ++id)
    lines += call(std::to_string(id), "get_current_user", "{}") + "\n";
  session.child.write(lines);

  const std::string user_text =
      R"({\n  \"id\": \"1-1\",\n  \"login\": \"big\",\n  \"fullName\": \")" + full_name +
      R"(\",\n  \"email\": \"\",\n  \"banned\": false\n})";
  const std::string result =
      R"({"content":[{"type":"text","text":")" + user_text + R"("}],"isError":false})";
  std::vector<std::string> replies, expected_replies, expected_events;
  for (int id = 1; id <= calls; ++id) {
    replies.push_back(session.child.read_line().value_or("none"));
    expected_replies.push_back(text_result(std::to_string(id), user_text));
    expected_events.push_back(
        "<time> DEBUG serve_inner: platform::mcp::service: response message id=" +
        std::to_string(id) + " result=" + result);
  }
  // The texts run to megabytes: a difference is told, not printed.
  std::sort(replies.begin(), replies.end());
  std::sort(expected_replies.begin(), expected_replies.end());
  EXPECT_TRUE(replies == expected_replies) << "the replies differ";
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);

  // Every line is one event from its head to its line feed (a line cut into by another holds the
  // other's time stamp), and each reply's event holds the reply's result exactly.
  constexpr std::string_view levels[] = {" TRACE ", " DEBUG ", "  INFO ", "  WARN ", " ERROR "};
  std::vector<std::string> events;
  std::size_t broken = 0;
  for (const std::string& line : lines_of(session.child.rest_of_error())) {
    const std::string masked = mask_times(line);
    const std::string_view level =
        std::string_view(masked).substr(std::min<std::size_t>(6, masked.size()), 7);
    const bool whole = masked.starts_with("<time>") && std::ranges::count(levels, level) == 1 &&
                       masked.find("<time>", 1) == std::string::npos;
    if (!whole) ++broken;
    if (masked.find(" response message ") != std::string::npos) events.push_back(masked);
  }
  EXPECT_EQ(broken, 0u);
  std::sort(events.begin(), events.end());
  std::sort(expected_events.begin(), expected_events.end());
  EXPECT_EQ(events.size(), expected_events.size());
  EXPECT_TRUE(events == expected_events) << "the response events differ from the replies";
}

}  // namespace

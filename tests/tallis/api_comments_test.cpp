// tests/tallis/api_comments_test.cpp - comment calls against the fake tracker.
#include "tallis/api_comments.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::calling;
using tallis_test::run_cases;

// Each call posts the text once. Any 2xx answer counts as success, as the 200 and 201 cases show,
// even one whose body is not JSON. The id's UTF-8 bytes are percent-encoded, an empty text is
// still sent, and a 503 is not tried again.
TEST(AddComment, PostsTheTextOnce) {
  // The lambda copies the id and text into the call.
  auto comment = [](std::string id, std::string text) {
    return calling([=](const TrackerClient& c) { return tallis::add_comment(c, id, text); });
  };
  run_cases({
      {.name = "an answer that is not JSON still counts",
       .routes = {{"POST", "/api/issues/A-1/comments?fields=id,text", {{200, "<html>ok</html>"}}}},
       .call = comment("A-1", "Looks good\n\"really\""),
       .requests =
           {R"(POST /api/issues/A-1/comments?fields=id,text {"text":"Looks good\n\"really\""})"},
       .outcome = "ok"},
      {.name = "an empty text is sent; id percent-encoded",
       .routes = {{"POST", "/api/issues/%C3%BC-1/comments?fields=id,text", {{201, "{}"}}}},
       .call = comment("\xC3\xBC-1", ""),
       .requests = {R"(POST /api/issues/%C3%BC-1/comments?fields=id,text {"text":""})"},
       .outcome = "ok"},
      {.name = "a 503 answer is not tried again",
       .routes = {{"POST", "/api/issues/A-1/comments?fields=id,text", {{503, "busy"}}}},
       .call = comment("A-1", "x"),
       .requests = {R"(POST /api/issues/A-1/comments?fields=id,text {"text":"x"})"},
       .outcome = "error: HTTP 503 from {base}/api/issues/A-1/comments?fields=id,text: busy"},
  });
}

}  // namespace

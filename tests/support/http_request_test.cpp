/*
 * Checks read_body against input cut at every point: a body must stay partial until every byte it
 * takes has arrived, then report the same body and size however much of the next request is
 * buffered after it. A second test checks that a length or chunk size that is no number comes back
 * malformed rather than partial, so a server would not wait forever.
 */
#include "tests/support/http_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test_support {
namespace {

// Names the states so a failed EXPECT_EQ prints a word; "?" covers a value outside the enum.
std::string_view state_name(BodyRead::State state) {
  switch (state) {
    case BodyRead::State::partial:
      return "partial";
    case BodyRead::State::whole:
      return "whole";
    case BodyRead::State::malformed:
      return "malformed";
  }
  return "?";
}

TEST(ReadBody, IsPartialUntilTheWholeBodyHasArrived) {
  struct {
    std::string_view head;
    std::string_view after_head;  // the body, then what the next request sent
    std::string_view body;
    std::size_t size;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n", "", 0},
      {"POST / HTTP/1.1\r\ncontent-length:  7 \r\n\r\n", "{\"a\":1}GET", "{\"a\":1}", 7},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n",
       "3\r\n{\"b\r\n4;ext=1\r\n\":2}\r\n0\r\nTrailer: x\r\n\r\nGET", "{\"b\":2}", 40},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "0\r\n\r\n", "", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const auto request = parse_head(c.head);
    ASSERT_TRUE(request.has_value());
    // Every prefix shorter than `size`, the empty one included, must be partial.
    for (std::size_t n = 0; n < c.size; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(state_name(read_body(*request, c.after_head.substr(0, n)).state), "partial");
    }
    // Exactly `size` bytes and the full text must give the same body and size.
    for (const std::size_t n : {c.size, c.after_head.size()}) {
      SCOPED_TRACE(n);
      const BodyRead read = read_body(*request, c.after_head.substr(0, n));
      EXPECT_EQ(state_name(read.state), "whole");
      EXPECT_EQ(read.body, c.body);
      EXPECT_EQ(read.size, c.size);
    }
  }
}

TEST(ReadBody, RefusesALengthOrChunkSizeThatIsNoNumber) {
  struct {
    std::string_view head;
    std::string_view after_head;
  } cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: seven\r\n\r\n", "{\"a\":1}"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "{\"a\":1}"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "x\r\nabc\r\n0\r\n\r\n"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_head);
    const auto request = parse_head(c.head);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(state_name(read_body(*request, c.after_head).state), "malformed");
  }
}

}  // namespace
}  // namespace test_support

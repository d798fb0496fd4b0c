// tests/platform/http/descriptors_test.cpp - a request whose needs cannot be met for want of
// descriptors fails alone, with its transport error, and the client serves on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/platform/os/no_descriptors_left.hpp"
#endif

#include <optional>
#include <string>

#include "harness.hpp"
#include "raw_server.hpp"

namespace {

using namespace http_test;

#ifndef _WIN32
// The first request from a thread pool needs the pool's multi, and the pool's context has no
// reactor yet: with no descriptor to spare, neither can be made.
TEST(HttpDescriptors, ARequestWithoutDescriptorsForItsMultiFailsAlone) {
  RawServer server(RawServer::answer_all(response(200, "served")));
  Harness harness;
  harness.wait_for_transport();
  const std::string url = server.url("/first");
  std::optional<Outcome> without;
  {
    const test_os::NoDescriptorsLeft limit;
    without = harness.send(request("GET", url));
  }
  EXPECT_EQ(describe(*without), "failed: error sending request for url (" + url + ")");
  EXPECT_EQ(describe(harness.send(request("GET", server.url("/then")))), "200 served");
  EXPECT_EQ(server.requests().size(), 1u);
}
#endif

}  // namespace

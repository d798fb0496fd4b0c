// tests/platform/http/loading_test.cpp - the first client loads libcurl on a thread of its own,
// before any request is sent. The only test of its binary, so that no other test has loaded it
// first.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "platform/http/client.hpp"
#include "raw_server.hpp"

namespace {

using namespace http_test;

TEST(HttpLoading, TheFirstClientLoadsLibcurlBeforeAnyRequest) {
  RawServer server(RawServer::answer_all(response(200, "loaded")));
  EXPECT_FALSE(platform::http::transport_loaded());
  Harness harness;
  harness.wait_for_transport();
  EXPECT_TRUE(platform::http::transport_loaded());
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(describe(harness.send(request("GET", server.url("/first")))), "200 loaded");
}

}  // namespace

// tests/platform/http/loading_test.cpp - libcurl is loaded by the first request, not before. The
// only test of its binary, so that no other test has loaded it first.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "platform/http/client.hpp"
#include "raw_server.hpp"

namespace {

using namespace http_test;

TEST(HttpLoading, LoadsLibcurlOnTheFirstRequest) {
  RawServer server(RawServer::answer_all(response(200, "loaded")));
  EXPECT_FALSE(platform::http::transport_loaded());
  Harness harness;
  EXPECT_FALSE(platform::http::transport_loaded());
  EXPECT_EQ(describe(harness.send(request("GET", server.url("/first")))), "200 loaded");
  EXPECT_TRUE(platform::http::transport_loaded());
  EXPECT_EQ(describe(harness.send(request("GET", server.url("/second")))), "200 loaded");
}

}  // namespace

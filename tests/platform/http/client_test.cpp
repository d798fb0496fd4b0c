// tests/platform/http/client_test.cpp - requests and answers over plain HTTP on 127.0.0.1.
#include "platform/http/client.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "raw_server.hpp"

namespace {

using platform::http::Error;
using platform::http::Header;
using namespace http_test;

TEST(HttpErrorText, RendersEachKind) {
  struct {
    Error error;
    std::string text;
  } cases[] = {
      {{Error::Kind::builder, std::nullopt}, "builder error"},
      {{Error::Kind::builder, "ftp://h/x"}, "builder error for url (ftp://h/x)"},
      {{Error::Kind::send, "http://h:8080/api/a?b=c"},
       "error sending request for url (http://h:8080/api/a?b=c)"},
      {{Error::Kind::redirect, "https://h/r"}, "error following redirect for url (https://h/r)"},
      {{Error::Kind::body, std::nullopt}, "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::http::to_text(c.error), c.text);
  }
}

TEST(HttpClient, SmokeGet) {
  RawServer server(RawServer::answer_all(response(200, "hello")));
  Harness harness;
  EXPECT_EQ(describe(harness.send(request("GET", server.url("/a")))), "200 hello");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /a HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n");
}

}  // namespace

// tests/tallis/errors_test.cpp - the kinds and texts of request and client errors.
#include "tallis/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tallis {
namespace {

using platform::http::Error;
using platform::json::ReadError;

TEST(RequestErrorText, RendersEachKind) {
  const std::string url = "http://h:8080/yt/api/issues/A%2F1?fields=id";
  struct {
    RequestError in;
    std::string_view text;
  } cases[] = {
      {RequestError::http_status_error(url, 404, ""),
       "HTTP 404 from http://h:8080/yt/api/issues/A%2F1?fields=id: "},
      {RequestError::http_status_error(url, 401,
                                       "{\"error\":\"Unauthorized\",\n \"a\":\"\\u00e9\"}"),
       "HTTP 401 from http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "{\"error\":\"Unauthorized\",\n \"a\":\"\\u00e9\"}"},
      {RequestError::http_status_error(url, 503, "  <html>busy</html>\n"),
       "HTTP 503 from http://h:8080/yt/api/issues/A%2F1?fields=id:   <html>busy</html>\n"},
      {RequestError::decode_error(url, ReadError{"expected value", 1, 1}),
       "decode response from http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "expected value at line 1 column 1"},
      {RequestError::decode_error(url, ReadError{"missing field `id`", 3, 17}),
       "decode response from http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "missing field `id` at line 3 column 17"},
      {RequestError::decode_error(url, ReadError{"invalid type: integer `5`, expected a string"}),
       "decode response from http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "invalid type: integer `5`, expected a string"},
      {RequestError::transport_error(url, Error{Error::Kind::send, "http://h:8080/yt/api/x"}),
       "transport error to http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "error sending request for url (http://h:8080/yt/api/x)"},
      {RequestError::transport_error(url, Error{Error::Kind::builder, std::nullopt}),
       "transport error to http://h:8080/yt/api/issues/A%2F1?fields=id: builder error"},
      {RequestError::transport_error("ftp://h/api/x", Error{Error::Kind::builder, "ftp://h/api/x"}),
       "transport error to ftp://h/api/x: builder error for url (ftp://h/api/x)"},
      {RequestError::transport_error(url, Error{Error::Kind::redirect, "http://h:8080/loop"}),
       "transport error to http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "error following redirect for url (http://h:8080/loop)"},
      {RequestError::transport_error(url, Error{Error::Kind::body, std::nullopt}),
       "transport error to http://h:8080/yt/api/issues/A%2F1?fields=id: "
       "error decoding response body"},
      {RequestError::repeated_page_error(url),
       "repeated page from http://h:8080/yt/api/issues/A%2F1?fields=id: the tracker ignored $skip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_text(c.in), c.text);
    EXPECT_EQ(to_text(ClientError(c.in)), c.text);
  }
}

TEST(RequestErrorText, ShowsNoPasswordOfTheBaseUrl) {
  const std::string url = "https://corvane:s3cr%3At@h:8080/yt/api/issues/A-1?fields=id";
  const std::string shown = "https://corvane:***@h:8080/yt/api/issues/A-1?fields=id";
  struct {
    RequestError in;
    std::string text;
  } cases[] = {
      {RequestError::http_status_error(url, 401, "who@where"),
       "HTTP 401 from " + shown + ": who@where"},
      {RequestError::decode_error(url, ReadError{"expected value", 1, 1}),
       "decode response from " + shown + ": expected value at line 1 column 1"},
      {RequestError::transport_error(url, Error{Error::Kind::send, url}),
       "transport error to " + shown + ": error sending request for url (" + shown + ")"},
      {RequestError::transport_error(
           url, Error{Error::Kind::redirect, "http://u:p@elsewhere/api/issues/A-1?fields=id"}),
       "transport error to " + shown +
           ": error following redirect for url (http://u:***@elsewhere/api/issues/A-1?fields=id)"},
      {RequestError::repeated_page_error(url),
       "repeated page from " + shown + ": the tracker ignored $skip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_text(c.in), c.text);
    EXPECT_EQ(to_text(ClientError(c.in)), c.text);
    // Only the text hides it: the error keeps the URL the request went to.
    EXPECT_EQ(c.in.url, url);
  }
}

TEST(RequestErrorKinds, KeepTheUrlAndWhatTheirKindCarries) {
  using Kind = RequestError::Kind;
  struct {
    RequestError in;
    RequestError::Kind kind;
  } cases[] = {
      {RequestError::http_status_error("http://h/api/a", 503, "busy"),
       Kind{RequestError::HttpStatus{503, "busy"}}},
      {RequestError::decode_error("http://h/api/a", ReadError{"trailing characters", 1, 4}),
       Kind{RequestError::Decode{ReadError{"trailing characters", 1, 4}}}},
      {RequestError::transport_error("http://h/api/a", Error{Error::Kind::send, "http://h/api/a"}),
       Kind{RequestError::Transport{Error{Error::Kind::send, "http://h/api/a"}}}},
      {RequestError::repeated_page_error("http://h/api/a"), Kind{RequestError::RepeatedPage{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_text(c.in));
    EXPECT_EQ(c.in.url, "http://h/api/a");
    EXPECT_EQ(c.in.kind, c.kind);
  }
}

TEST(ClientErrorText, RendersEachKind) {
  struct {
    ClientError in;
    std::string_view text;
  } cases[] = {
      {ClientError::board_not_found("Main board  "), "board 'Main board  ' not found"},
      {ClientError::board_not_found(""), "board '' not found"},
      {ClientError::message("project short name is required"), "project short name is required"},
      {ClientError::message("project 'proj' not found"), "project 'proj' not found"},
      {ClientError::message(""), ""},
      {ClientError(
           RequestError::http_status_error("http://h/api/agiles?fields=id,name", 500, "oops")),
       "HTTP 500 from http://h/api/agiles?fields=id,name: oops"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_text(c.in), c.text);
  }
}

TEST(ClientErrorText, WrapsARequestErrorPassedOnUnchanged) {
  const RequestError request = RequestError::http_status_error("http://h/api/x", 404, "nope");
  const ClientResult<int> failed =
      client_result(std::expected<int, RequestError>(std::unexpected(request)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ClientError::Kind{request});
  EXPECT_EQ(to_text(failed.error()), "HTTP 404 from http://h/api/x: nope");
  const ClientResult<void> passed = client_result(std::expected<void, RequestError>{});
  EXPECT_TRUE(passed);
  const ClientResult<int> value = client_result(std::expected<int, RequestError>(7));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
}

}  // namespace
}  // namespace tallis

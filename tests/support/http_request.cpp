// tests/support/http_request.cpp - reading HTTP/1.1 requests from received bytes; reason phrases.
#include "tests/support/http_request.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace test_support {
namespace {

// Folds only ASCII capitals, so the result never depends on the locale as std::tolower's can, and
// every other byte passes through unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Accepts only digits in `base` that fill all of `text` and fit in std::size_t; a sign, an "0x"
// prefix, spaces or overflow give nullopt, while "1a" in base 16 gives 26.
std::optional<std::size_t> parse_size(std::string_view text, int base) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The chunks at the front of `buffered`, joined; partial until the last chunk and the trailers
// after it have all arrived.
BodyRead read_chunked(std::string_view buffered) {
  BodyRead read;
  std::string body;
  std::size_t at = 0;
  for (;;) {
    // Without a CRLF the size line is still arriving, so the read stays partial.
    const std::size_t line_end = buffered.find("\r\n", at);
    if (line_end == std::string_view::npos) return read;
    std::string_view size_line = buffered.substr(at, line_end - at);
    // Drops any chunk extension after ';', so "4;ext=1" is read as size 4.
    size_line = trim_ows(size_line.substr(0, size_line.find(';')));
    const auto size = parse_size(size_line, 16);
    // Non-hex text or an empty size line cannot be fixed by waiting, so it is malformed.
    if (!size) {
      read.state = BodyRead::State::malformed;
      return read;
    }
    at = line_end + 2;
    // A zero-size chunk ends the data; trailer lines and the blank line still follow.
    if (*size == 0) break;
    // The data and the line break that ends it (taken as it comes).
    if (buffered.size() - at < *size + 2) return read;
    body.append(buffered.substr(at, *size));
    at += *size + 2;
  }
  // Skips trailer lines up to the blank line, so "Trailer: x" in "0\r\nTrailer: x\r\n\r\n" is read
  // past and dropped.
  for (;;) {
    const std::size_t line_end = buffered.find("\r\n", at);
    if (line_end == std::string_view::npos) return read;
    const bool empty = line_end == at;
    at = line_end + 2;
    if (empty) break;
  }
  read.state = BodyRead::State::whole;
  read.body = std::move(body);
  // Counts through the final CRLF so the caller can find the next request; the test's chunked case
  // with a trailer takes 40 bytes.
  read.size = at;
  return read;
}

}  // namespace

// Sizes are compared first, which also keeps std::equal from reading past the end of `b`.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Matches whole trimmed items, not substrings: "gzip, Chunked" lists "chunked" through its second
// item, and an empty value lists nothing.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (iequals(trim_ows(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Only the first of repeated headers counts.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& line : headers) {
    if (iequals(line.name, name)) return line.value;
  }
  return std::nullopt;
}

// For "GET / HTTP/1.1\r\n\r\n" the blank line starts at 14, giving 18.
std::optional<std::size_t> head_size(std::string_view buffered) {
  const std::size_t end = buffered.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  return end + 4;
}

std::optional<RecordedRequest> parse_head(std::string_view head) {
  RecordedRequest request;
  // Each call consumes one line and its CRLF; a last line without CRLF comes back whole, and after
  // that lines are empty, which ends the header loop.
  auto next_line = [&head]() {
    const auto end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    return line;
  };
  const std::string_view request_line = next_line();
  const auto first = request_line.find(' ');
  const auto last = request_line.rfind(' ');
  // Splits at the first and last space, so "GET / HTTP/1.1" gives "GET", "/" and "HTTP/1.1"; fewer
  // than two spaces is refused.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  request.method = request_line.substr(0, first);
  request.target = request_line.substr(first + 1, last - first - 1);
  request.version = request_line.substr(last + 1);
  for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
    const auto colon = line.find(':');
    // A line without a colon, or with an empty name, rejects the whole head.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return request;
}

BodyRead read_body(const RecordedRequest& request, std::string_view buffered) {
  if (auto coding = request.header("Transfer-Encoding");
      coding && lists_token(*coding, "chunked")) {
    return read_chunked(buffered);
  }
  BodyRead read;
  std::size_t size = 0;
  // With no Content-Length the body is empty and whole at once; "-1" or "seven" is malformed
  // rather than partial.
  if (auto length = request.header("Content-Length")) {
    const auto parsed = parse_size(trim_ows(*length), 10);
    if (!parsed) {
      read.state = BodyRead::State::malformed;
      return read;
    }
    size = *parsed;
  }
  // Bytes beyond `size` belong to the next request and stay out of the body.
  if (buffered.size() < size) return read;
  read.state = BodyRead::State::whole;
  read.body = buffered.substr(0, size);
  read.size = size;
  return read;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace test_support

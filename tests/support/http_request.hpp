// tests/support/http_request.hpp - what the test servers share of HTTP/1.1: reading a request out
// of the bytes received so far, and the reason phrases of their answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// One header line: the name in its original case, the value as sent after the colon and the
/// white space that follows it (white space at the end of the line is kept).
struct HeaderLine {
  std::string name;
  std::string value;
  friend bool operator==(const HeaderLine&, const HeaderLine&) = default;
  /// Prints `{"name", "value"}` with the value's bytes as they are (for test failure output).
  friend std::ostream& operator<<(std::ostream& out, const HeaderLine& line) {
    return out << "{\"" << line.name << "\", \"" << line.value << "\"}";
  }
};

/// One request exactly as a test server read it from the wire.
struct RecordedRequest {
  std::string method;
  std::string target;               // the request-target as sent: path and query, nothing decoded
  std::string version;              // "HTTP/1.1"
  std::vector<HeaderLine> headers;  // in the order sent
  std::string body;                 // the body bytes (a chunked body is joined)
  std::uint64_t connection = 0;     // serial number of the connection it came on, counted from 1
  std::chrono::steady_clock::time_point received;  // when the whole request had been read

  /// The value of the first header of that name (ASCII case-insensitive), or nullopt.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

/// Whether `a` and `b` are equal but for the case of ASCII letters.
[[nodiscard]] bool iequals(std::string_view a, std::string_view b);

/// `text` without spaces and tabs at either end.
[[nodiscard]] std::string_view trim_ows(std::string_view text);

/// Whether a comma-separated header value lists `token` (ASCII case-insensitive).
[[nodiscard]] bool lists_token(std::string_view value, std::string_view token);

/// The size of the request head at the front of `buffered`, up to and including the empty line
/// that ends it; nullopt while that line has not arrived.
[[nodiscard]] std::optional<std::size_t> head_size(std::string_view buffered);

/// The request line and header lines of a head that ends in CRLF CRLF (the body empty); nullopt
/// when the request line lacks its two spaces or a header line its colon.
[[nodiscard]] std::optional<RecordedRequest> parse_head(std::string_view head);

/// How much of a request's body has arrived.
struct BodyRead {
  enum class State : std::uint8_t { partial, whole, malformed };
  State state = State::partial;
  std::string body;      // when whole: the body bytes, a chunked one joined
  std::size_t size = 0;  // when whole: the bytes it took, chunk framing and trailers included
};

/// Reads the body of `request` from `buffered`, the bytes after its head: chunked when
/// "Transfer-Encoding" lists "chunked" (trailers dropped), else "Content-Length" bytes, else
/// none. `malformed` for a length or a chunk size that is not a number.
[[nodiscard]] BodyRead read_body(const RecordedRequest& request, std::string_view buffered);

/// The reason phrase of `status` ("OK", "Not Found" ...), or "Status" for one not named here.
[[nodiscard]] std::string_view reason_phrase(int status);

}  // namespace test_support

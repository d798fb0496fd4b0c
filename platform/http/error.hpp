// platform/http/error.hpp - why an HTTP request got no usable response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::http {

/// A failure with no usable response; `url` is the URL as parsed, present where the kind has one
/// (see `to_text`).
struct Error {
  enum class Kind : std::uint8_t { builder, send, redirect, body };
  Kind kind = Kind::send;
  std::optional<std::string> url;
  friend bool operator==(const Error&, const Error&) = default;
};

/// "builder error", "error sending request", "error following redirect" or "error decoding
/// response body", followed by " for url (<url>)" when `url` is present, its password shown as
/// "***"; never names the cause.
[[nodiscard]] std::string to_text(const Error& error);

}  // namespace platform::http

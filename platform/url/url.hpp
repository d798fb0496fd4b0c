// platform/url/url.hpp - WHATWG URL parsing into one serialized buffer, with component views.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

/// Why a text is not a URL; each failure of the WHATWG URL parser maps to the closest kind.
enum class ParseError : std::uint8_t {
  empty_host,                 // a special URL, or one with credentials or a port, without a host
  invalid_idn,                // UTS 46 ToASCII of an international domain name failed
  invalid_port,               // a port with a non-digit or above 65535
  invalid_ipv4,               // a host ending in a number that is no IPv4 address
  invalid_ipv6,               // a bracketed host that is no IPv6 address, or an unclosed bracket
  invalid_domain_character,   // a forbidden code point in a domain or an opaque host
  relative_url_without_base,  // no scheme, and no base (or a base with an opaque path)
  overflow,                   // input or serialization longer than 2^32 - 1 bytes
};

/// The message for `error`: "empty host", "invalid international domain name", "invalid port
/// number", "invalid IPv4 address", "invalid IPv6 address", "invalid domain character", "relative
/// URL without a base" or "URLs more than 4 GB are not supported".
[[nodiscard]] std::string to_text(ParseError error);

/// What a URL's host is; `none` for a URL without a host ("mailto:x"), `empty` for an empty host
/// ("file:///p").
enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

/// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21);
/// nothing for "file" and every other scheme.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

/// A parsed URL: its href and the positions of its components in it. Views stay valid as long as
/// the Url lives unchanged.
class Url {
 public:
  /// The scheme in lower case, without ":".
  [[nodiscard]] std::string_view scheme() const { return part(0, scheme_end_); }
  /// Whether the scheme is one of "ftp", "file", "http", "https", "ws", "wss".
  [[nodiscard]] bool is_special() const;
  /// The percent-encoded user name; empty when there is none.
  [[nodiscard]] std::string_view username() const;
  /// The percent-encoded password; empty when there is none.
  [[nodiscard]] std::string_view password() const;
  /// Whether the URL has a host (possibly the empty one of "file:///p").
  [[nodiscard]] bool has_host() const { return host_kind_ != HostKind::none; }
  /// The kind of the host.
  [[nodiscard]] HostKind host_kind() const { return host_kind_; }
  /// The serialized host: a lower-case ASCII domain, dotted IPv4, bracketed compressed IPv6 or an
  /// opaque host; empty without a host.
  [[nodiscard]] std::string_view host() const { return part(host_start_, host_end_); }
  /// The port when one was given and it is not the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  /// The port, else the scheme's default port; nothing when neither exists.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
  /// Whether the path is one opaque text ("mailto:x") rather than a list of "/" segments.
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  /// The serialized path ("/a/b", "" or an opaque path), percent-encoded.
  [[nodiscard]] std::string_view path() const { return part(path_start_, query_or_fragment()); }
  /// The query without "?"; nothing when the URL has none (an empty one is present but empty).
  [[nodiscard]] std::optional<std::string_view> query() const;
  /// The fragment without "#"; nothing when the URL has none.
  [[nodiscard]] std::optional<std::string_view> fragment() const;
  /// The whole serialization (the WHATWG href).
  [[nodiscard]] std::string href() const { return serialization_; }
  /// The whole serialization as a view.
  [[nodiscard]] std::string_view as_string() const { return serialization_; }
  /// The whole serialization, NUL-terminated; valid as long as the Url lives unchanged.
  [[nodiscard]] const char* c_str() const { return serialization_.c_str(); }

  friend bool operator==(const Url& a, const Url& b) {
    return a.serialization_ == b.serialization_;
  }

 private:
  friend class Parser;
  static constexpr std::uint32_t absent = UINT32_MAX;

  [[nodiscard]] std::string_view part(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(serialization_).substr(begin, end - begin);
  }
  [[nodiscard]] std::uint32_t query_or_fragment() const;

  // Layout: scheme ":" ["//" [username [":" password] "@"] host [":" port]] path ["?" query]
  // ["#" fragment]. Without a host every position up to path_start_ is scheme_end_ + 1, or a
  // "/." sits before a path that begins with "//" so that it does not read as a host.
  std::string serialization_;
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = absent;
  std::uint32_t fragment_start_ = absent;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::none;
  bool opaque_path_ = false;
};

/// Parses an absolute URL by the WHATWG URL parser: leading and trailing C0 controls and spaces are
/// dropped, tabs and line breaks removed, the rest read as UTF-8 (bytes of invalid sequences are
/// percent-encoded where code points would be). Fails with the closest `ParseError`.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input);

/// Parses `input` against `base` as the WHATWG URL parser does with a base URL; a text without a
/// scheme resolves against it, and only a fragment resolves against a base with an opaque path.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, const Url& base);

/// `text` percent-encoded as one URL component that must stay whole, such as a path segment or a
/// query value: every byte but A-Z a-z 0-9 "-" "." "_" "~" (the unreserved characters of RFC 3986)
/// becomes "%" and two upper-case hex digits ("+" -> %2B, " " -> %20, "ü" -> %C3%BC). Nothing when
/// no byte needs encoding, so that the caller can use `text` itself without a copy.
[[nodiscard]] std::optional<std::string> percent_encode_component(std::string_view text);

/// The bytes `[begin, end)` of a text that are shown as "***".
struct Mask {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// Where `redact_password` masks `text`; nothing when it shows `text` unchanged. For the scheme
/// "http" or "https" as `parse` reads it (any case, after leading and trailing C0 controls and
/// spaces, with tabs and line breaks removed): the password as the parser takes it, also when the
/// host, port or path after it fails. The authority follows any run of slashes and backslashes
/// after "scheme:" and ends at the first slash, backslash, "?" or "#"; its last "@" ends the
/// userinfo, whose first ":" starts the password; without that "@", without a password or with an
/// empty one: nothing. Any other text is never sent as a request, so everything between its first
/// ":" (its scheme's, when it has one) and its last "@" is masked ("alice:secret@h" has the scheme
/// "alice" and the path "secret@h"); nothing when that span is empty.
[[nodiscard]] std::optional<Mask> password_mask(std::string_view text);

/// `text` for showing to a person: the bytes of `password_mask` replaced by "***"
/// ("http://u:***@h/", "alice:***@h"); every other byte as it stands in `text`. Only a text
/// holding "@" is parsed at all.
[[nodiscard]] std::string redact_password(std::string_view text);

}  // namespace platform::url

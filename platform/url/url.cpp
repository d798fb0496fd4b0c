// platform/url/url.cpp - the WHATWG URL parser: one pass over the input, appending straight to the
// serialization and recording where each component starts.
#include "platform/url/url.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url_internal.hpp"

namespace platform::url {

using internal::EncodeSet;

namespace {

constexpr int eof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

}  // namespace

std::string to_text(ParseError error) {
  switch (error) {
    case ParseError::empty_host:
      return "empty host";
    case ParseError::invalid_idn:
      return "invalid international domain name";
    case ParseError::invalid_port:
      return "invalid port number";
    case ParseError::invalid_ipv4:
      return "invalid IPv4 address";
    case ParseError::invalid_ipv6:
      return "invalid IPv6 address";
    case ParseError::invalid_domain_character:
      return "invalid domain character";
    case ParseError::relative_url_without_base:
      return "relative URL without a base";
    case ParseError::overflow:
      return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const {
  return default_port(scheme()) || scheme() == "file";
}

std::string_view Url::username() const {
  if (!has_host()) return {};
  return part(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const {
  if (username_end_ >= host_start_ || serialization_[username_end_] != ':') return {};
  return part(username_end_ + 1, host_start_ - 1);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme());
}

std::uint32_t Url::query_or_fragment() const {
  if (query_start_ != absent) return query_start_;
  if (fragment_start_ != absent) return fragment_start_;
  return static_cast<std::uint32_t>(serialization_.size());
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == absent) return std::nullopt;
  const auto end = fragment_start_ != absent ? fragment_start_
                                             : static_cast<std::uint32_t>(serialization_.size());
  return part(query_start_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == absent) return std::nullopt;
  return part(fragment_start_ + 1, static_cast<std::uint32_t>(serialization_.size()));
}

// The states of the WHATWG basic URL parser (without state override), each a member function that
// consumes its part of the input and hands over to the next. Components are appended to the
// serialization in their final order, so a relative URL copies the base's components as it goes.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  // Where the password stands in the input: set by `run` when it read a non-empty password in
  // an authority, also when a later part of the input then failed.
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  [[nodiscard]] std::optional<Span> password_span() const { return password_span_; }
  // After a failed `run`: the scheme it read, in lower case; empty when the input has none.
  [[nodiscard]] std::string_view scheme() const { return url_.scheme(); }

  std::expected<Url, ParseError> run() {
    out().reserve(in_.size() + 8);
    const auto status = scheme_start();
    if (!status) return std::unexpected(status.error());
    finish();
    if (out().size() >= Url::absent) return std::unexpected(ParseError::overflow);
    return std::move(url_);
  }

 private:
  using Status = std::expected<void, ParseError>;

  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : eof; }
  std::string& out() { return url_.serialization_; }
  std::uint32_t mark() { return static_cast<std::uint32_t>(out().size()); }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }
  static Status fail(ParseError error) { return std::unexpected(error); }

  Status scheme_start() {
    std::size_t end = 0;
    if (is_alpha(at(0))) {
      end = 1;
      while (end < in_.size() && is_scheme_char(in_[end]))
        ++end;
    }
    if (end == 0 || at(end) != ':') return no_scheme();
    for (std::size_t i = 0; i < end; ++i)
      out().push_back(to_lower(in_[i]));
    url_.scheme_end_ = mark();
    out().push_back(':');
    special_ = url_.is_special();
    const std::size_t pos = end + 1;
    if (url_.scheme() == "file") return file(pos);
    if (special_) {
      if (base_ != nullptr && base_->scheme() == url_.scheme() &&
          !(at(pos) == '/' && at(pos + 1) == '/')) {
        return relative(pos);
      }
      return authority(skip_slashes(pos));
    }
    if (at(pos) == '/') {
      if (at(pos + 1) == '/') return authority(pos + 2);
      no_host();
      return path(pos + 1);
    }
    no_host();
    return opaque_path(pos);
  }

  Status no_scheme() {
    if (base_ == nullptr) return fail(ParseError::relative_url_without_base);
    out().append(base_->scheme());
    url_.scheme_end_ = mark();
    out().push_back(':');
    special_ = base_->is_special();
    if (base_->has_opaque_path()) {
      if (at(0) != '#') return fail(ParseError::relative_url_without_base);
      no_host();
      url_.opaque_path_ = true;
      out().append(base_->path());
      copy_base_query();
      return fragment(1);
    }
    if (base_is_file()) return file(0);
    return relative(0);
  }

  Status relative(std::size_t pos) {
    const int c = at(pos);
    if (is_slash(c)) return relative_slash(pos + 1);
    copy_base_authority();
    url_.path_start_ = mark();
    out().append(base_->path());
    if (c == '?') return query(pos + 1);
    if (c == eof) return copy_base_query();
    if (c == '#') {
      copy_base_query();
      return fragment(pos + 1);
    }
    shorten_path();
    return path(pos);
  }

  Status relative_slash(std::size_t pos) {
    const int c = at(pos);
    if (special_ && is_slash(c)) return authority(skip_slashes(pos + 1));
    if (c == '/') return authority(pos + 1);
    copy_base_authority();
    url_.path_start_ = mark();
    return path(pos);
  }

  std::size_t skip_slashes(std::size_t pos) const {
    while (at(pos) == '/' || at(pos) == '\\')
      ++pos;
    return pos;
  }

  // Credentials end at the last "@" before the end of the authority; the first ":" in them
  // separates the user name from the password.
  Status authority(std::size_t pos) {
    out().append("//");
    std::size_t end = pos;
    while (end < in_.size() && !is_slash(at(end)) && in_[end] != '?' && in_[end] != '#')
      ++end;
    const std::string_view authority = in_.substr(pos, end - pos);
    std::size_t host_begin = pos;
    const std::size_t at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at_sign);
      const std::size_t colon = userinfo.find(':');
      const std::string_view username = userinfo.substr(0, colon);
      const std::string_view password =
          colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1);
      // The password is known before the host is read, so a text whose host or port fails
      // still tells where its password stands.
      if (!password.empty()) password_span_ = Span{pos + colon + 1, pos + at_sign};
      host_begin = pos + at_sign + 1;
      if (host_begin == end) return fail(ParseError::empty_host);
      internal::append_percent_encoded(out(), username, EncodeSet::userinfo);
      url_.username_end_ = mark();
      if (!password.empty()) {
        out().push_back(':');
        internal::append_percent_encoded(out(), password, EncodeSet::userinfo);
      }
      if (!username.empty() || !password.empty()) out().push_back('@');
    } else {
      url_.username_end_ = mark();
    }
    return host(host_begin, end);
  }

  Status host(std::size_t begin, std::size_t end) {
    bool in_brackets = false;
    std::size_t host_end = end;
    for (std::size_t i = begin; i < end; ++i) {
      if (in_[i] == '[') in_brackets = true;
      if (in_[i] == ']') in_brackets = false;
      if (in_[i] == ':' && !in_brackets) {
        host_end = i;
        break;
      }
    }
    const std::string_view raw = in_.substr(begin, host_end - begin);
    if (raw.empty() && (host_end != end || special_)) return fail(ParseError::empty_host);
    url_.host_start_ = mark();
    const auto kind = internal::append_host(out(), raw, special_);
    if (!kind) return fail(kind.error());
    url_.host_kind_ = *kind;
    url_.host_end_ = mark();
    if (host_end != end) {
      const auto status = port(host_end + 1, end);
      if (!status) return status;
    }
    return path_start(end);
  }

  Status port(std::size_t begin, std::size_t end) {
    std::uint32_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (in_[i] < '0' || in_[i] > '9') return fail(ParseError::invalid_port);
      value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(in_[i] - '0'), 65536);
    }
    if (begin == end) return {};
    if (value > 65535) return fail(ParseError::invalid_port);
    const auto number = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme()) == number) return {};
    url_.port_ = number;
    out().push_back(':');
    char digits[5];
    out().append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    return {};
  }

  Status path_start(std::size_t pos) {
    const int c = at(pos);
    url_.path_start_ = mark();
    if (special_) return path(is_slash(c) ? pos + 1 : pos);
    if (c == '?') return query(pos + 1);
    if (c == '#') return fragment(pos + 1);
    if (c == eof) return {};
    return path(c == '/' ? pos + 1 : pos);
  }

  // Segments from `pos` (just after a "/", or where a relative path begins) up to "?", "#" or the
  // end; each goes out as "/" and its percent-encoding, dot segments resolve against what is
  // already out.
  Status path(std::size_t pos) {
    while (true) {
      std::size_t end = pos;
      while (end < in_.size() && !is_slash(at(end)) && in_[end] != '?' && in_[end] != '#')
        ++end;
      const std::string_view segment = in_.substr(pos, end - pos);
      const bool more = is_slash(at(end));
      if (is_double_dot_segment(segment)) {
        shorten_path();
        if (!more) out().push_back('/');
      } else if (is_single_dot_segment(segment)) {
        if (!more) out().push_back('/');
      } else if (file_ && mark() == url_.path_start_ && is_windows_drive_letter(segment)) {
        out().push_back('/');
        out().push_back(segment[0]);
        out().push_back(':');
      } else {
        out().push_back('/');
        internal::append_percent_encoded(out(), segment, EncodeSet::path);
      }
      pos = end + 1;
      if (!more) break;
    }
    const int c = at(pos - 1);
    if (c == '?') return query(pos);
    if (c == '#') return fragment(pos);
    return {};
  }

  // Drops the last segment, except a lone drive letter of a file URL ("file:///C:/.." stays at C:).
  void shorten_path() {
    const std::string_view path = std::string_view(out()).substr(url_.path_start_);
    if (file_ && path.size() == 3 && is_normalized_windows_drive_letter(path.substr(1))) return;
    const std::size_t slash = out().rfind('/');
    if (path.empty() || slash == std::string::npos || slash < url_.path_start_) return;
    out().resize(slash);
  }

  // A space before "?" or "#" is encoded so that the path keeps it when the query or fragment is
  // later removed.
  Status opaque_path(std::size_t pos) {
    url_.opaque_path_ = true;
    const std::size_t end = std::min(in_.find_first_of("?#", pos), in_.size());
    std::string_view text = in_.substr(pos, end - pos);
    const bool space_before_end = end < in_.size() && !text.empty() && text.back() == ' ';
    if (space_before_end) text.remove_suffix(1);
    internal::append_percent_encoded(out(), text, EncodeSet::c0_control);
    if (space_before_end) out().append("%20");
    if (end == in_.size()) return {};
    if (in_[end] == '?') return query(end + 1);
    return fragment(end + 1);
  }

  Status query(std::size_t pos) {
    url_.query_start_ = mark();
    out().push_back('?');
    const std::size_t end = std::min(in_.find('#', pos), in_.size());
    internal::append_percent_encoded(out(), in_.substr(pos, end - pos),
                                     special_ ? EncodeSet::special_query : EncodeSet::query);
    if (end == in_.size()) return {};
    return fragment(end + 1);
  }

  Status fragment(std::size_t pos) {
    url_.fragment_start_ = mark();
    out().push_back('#');
    internal::append_percent_encoded(out(), in_.substr(pos), EncodeSet::fragment);
    return {};
  }

  Status file(std::size_t pos) {
    file_ = true;
    special_ = true;
    const int c = at(pos);
    if (c == '/' || c == '\\') return file_slash(pos + 1);
    if (!base_is_file()) {
      empty_file_host();
      url_.path_start_ = mark();
      return path(pos);
    }
    copy_base_authority();
    url_.path_start_ = mark();
    out().append(base_->path());
    if (c == '?') return query(pos + 1);
    if (c == eof) return copy_base_query();
    if (c == '#') {
      copy_base_query();
      return fragment(pos + 1);
    }
    if (starts_with_windows_drive_letter(in_.substr(pos))) {
      out().resize(url_.path_start_);
    } else {
      shorten_path();
    }
    return path(pos);
  }

  Status file_slash(std::size_t pos) {
    const int c = at(pos);
    if (c == '/' || c == '\\') return file_host(pos + 1);
    if (!base_is_file()) {
      empty_file_host();
      url_.path_start_ = mark();
      return path(pos);
    }
    copy_base_authority();
    url_.path_start_ = mark();
    // "file:/x" against "file:///C:/y" stays on drive C.
    const std::string_view base_path = base_->path();
    const std::string_view first =
        base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
    if (!starts_with_windows_drive_letter(in_.substr(pos)) &&
        is_normalized_windows_drive_letter(first)) {
      out().push_back('/');
      out().append(first);
    }
    return path(pos);
  }

  Status file_host(std::size_t pos) {
    std::size_t end = pos;
    while (end < in_.size() && std::string_view("/\\?#").find(in_[end]) == std::string_view::npos) {
      ++end;
    }
    const std::string_view raw = in_.substr(pos, end - pos);
    // "file://C:/x" names a drive, not a host.
    if (is_windows_drive_letter(raw)) {
      empty_file_host();
      url_.path_start_ = mark();
      return path(pos);
    }
    if (raw.empty()) {
      empty_file_host();
      return path_start(end);
    }
    out().append("//");
    url_.username_end_ = url_.host_start_ = mark();
    const auto kind = internal::append_host(out(), raw, true);
    if (!kind) return fail(kind.error());
    url_.host_kind_ = *kind;
    if (std::string_view(out()).substr(url_.host_start_) == "localhost") {
      out().resize(url_.host_start_);
      url_.host_kind_ = HostKind::empty;
    }
    url_.host_end_ = mark();
    return path_start(end);
  }

  void no_host() {
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = mark();
  }

  void empty_file_host() {
    out().append("//");
    url_.username_end_ = url_.host_start_ = url_.host_end_ = mark();
    url_.host_kind_ = HostKind::empty;
  }

  // Both URLs have the same scheme here, so the base's positions hold for this URL as well.
  void copy_base_authority() {
    if (!base_->has_host()) {
      no_host();
      return;
    }
    const std::uint32_t begin = base_->scheme_end_ + 1;
    out().append(base_->as_string().substr(begin, base_->path_start_ - begin));
    url_.username_end_ = base_->username_end_;
    url_.host_start_ = base_->host_start_;
    url_.host_end_ = base_->host_end_;
    url_.port_ = base_->port_;
    url_.host_kind_ = base_->host_kind_;
  }

  Status copy_base_query() {
    if (const auto query = base_->query()) {
      url_.query_start_ = mark();
      out().push_back('?');
      out().append(*query);
    }
    return {};
  }

  // A URL without a host whose path begins with an empty segment gets "/." before the path, so
  // that the serialization does not read back with the segment after "//" as a host.
  void finish() {
    const std::string_view path = url_.path();
    if (url_.has_host() || url_.opaque_path_ || !path.starts_with("//")) return;
    out().insert(url_.path_start_, "/.");
    url_.path_start_ += 2;
    if (url_.query_start_ != Url::absent) url_.query_start_ += 2;
    if (url_.fragment_start_ != Url::absent) url_.fragment_start_ += 2;
  }

  std::string_view in_;
  const Url* base_;
  Url url_;
  std::optional<Span> password_span_;
  bool special_ = false;
  bool file_ = false;
};

namespace {

// The input with leading and trailing C0 controls and spaces dropped: the parser never reads them.
std::string_view trimmed(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
    input.remove_suffix(1);
  return input;
}

bool is_removed(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// What the parser reads of a trimmed input: the input itself, or its copy in `cleaned` without
// tabs and line breaks.
std::string_view without_tabs_and_newlines(std::string_view input, std::string& cleaned) {
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  cleaned.reserve(input.size());
  for (const char c : input) {
    if (!is_removed(c)) cleaned.push_back(c);
  }
  return cleaned;
}

// The position in the trimmed input of the byte at `position` of what the parser read; with
// `removed`, tabs and line breaks were taken out and are counted back in.
std::size_t position_in_input(std::string_view input, std::size_t position, bool removed) {
  if (!removed) return position;
  std::size_t i = 0;
  for (std::size_t kept = 0; i < input.size(); ++i) {
    if (is_removed(input[i])) continue;
    if (kept == position) break;
    ++kept;
  }
  return i;
}

std::expected<Url, ParseError> parse_against(std::string_view input, const Url* base) {
  std::string cleaned;
  return Parser(without_tabs_and_newlines(trimmed(input), cleaned), base).run();
}

}  // namespace

std::expected<Url, ParseError> parse(std::string_view input) {
  return parse_against(input, nullptr);
}

std::expected<Url, ParseError> parse(std::string_view input, const Url& base) {
  return parse_against(input, &base);
}

std::optional<Mask> password_mask(std::string_view text) {
  // Credentials end at an "@": without one there is nothing to parse for.
  const std::size_t last_at = text.rfind('@');
  if (last_at == std::string_view::npos) return std::nullopt;
  const std::string_view input = trimmed(text);
  const std::size_t lead = static_cast<std::size_t>(input.data() - text.data());
  std::string cleaned;
  const std::string_view read = without_tabs_and_newlines(input, cleaned);
  Parser parser(read, nullptr);
  const auto url = parser.run();
  const std::string_view scheme = url ? url->scheme() : parser.scheme();
  if (scheme == "http" || scheme == "https") {
    // The userinfo as the parser took it, whether or not the host and port after it parsed.
    const auto span = parser.password_span();
    if (!span) return std::nullopt;
    const bool removed = read.data() != input.data();
    // The end is one past the password's last byte, so it maps through that byte.
    return Mask{lead + position_in_input(input, span->begin, removed),
                lead + position_in_input(input, span->end - 1, removed) + 1};
  }
  // A text with another scheme, or none, is never sent, and its parts need not mean what they
  // would in an HTTP URL ("user:secret@host" has the scheme "user"): everything from after the
  // first ":" (the scheme's, when there is one) up to the last "@" may be a secret.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 >= last_at) return std::nullopt;
  return Mask{colon + 1, last_at};
}

std::string redact_password(std::string_view text) {
  const auto mask = password_mask(text);
  if (!mask) return std::string(text);
  std::string out;
  out.reserve(text.size() - (mask->end - mask->begin) + 3);
  out.append(text.substr(0, mask->begin));
  out.append("***");
  out.append(text.substr(mask->end));
  return out;
}

}  // namespace platform::url

// fuzz/url_parse.cpp - WHATWG URL parsing, alone and against fixed base URLs: a parsed URL's
// href is printable ASCII (spaces only in an opaque path), parses again to the same URL, and its
// components serialize back to exactly its href. An HTTP URL shown with its password masked is the
// same URL with the password "***", and one without a password is shown byte for byte; any mask
// runs from after a ":" to before an "@".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "platform/url/url.hpp"

namespace {

namespace url = platform::url;
using corvane::fuzz::check;

// The WHATWG URL serializer over the component views.
std::string serialize(const url::Url& u) {
  std::string out(u.scheme());
  out += ':';
  if (u.has_host()) {
    out += "//";
    if (!u.username().empty() || !u.password().empty()) {
      out += u.username();
      if (!u.password().empty()) {
        out += ':';
        out += u.password();
      }
      out += '@';
    }
    out += u.host();
    if (u.port()) {
      out += ':';
      out += std::to_string(*u.port());
    }
  } else if (!u.has_opaque_path() && u.path().starts_with("//")) {
    out += "/.";
  }
  out += u.path();
  if (auto query = u.query()) {
    out += '?';
    out += *query;
  }
  if (auto fragment = u.fragment()) {
    out += '#';
    out += *fragment;
  }
  return out;
}

bool is_removed(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

void check_url(const url::Url& u) {
  const std::string href = u.href();
  check(serialize(u) == href, "the components do not serialize to the href");
  // Serialization percent-encodes or punycodes everything but printable ASCII; only an opaque
  // path keeps its spaces.
  for (char c : href)
    check(c >= 0x20 && c < 0x7F, "an href holds a byte that is no printable ASCII");
  if (!u.has_opaque_path()) check(href.find(' ') == std::string::npos, "an href holds a space");
  check(u.has_host() == (u.host_kind() != url::HostKind::none), "host kind and has_host disagree");
  if (u.port()) check(u.port() != url::default_port(u.scheme()), "a default port is kept");
  (void)u.port_or_default();
  (void)u.is_special();

  auto again = url::parse(href);
  check(again.has_value(), "the href of a parsed URL does not parse");
  check(again->href() == href, "the href of a parsed URL parses to another href");
  check(again->host_kind() == u.host_kind(), "the reparsed URL has another host kind");
  check(again->has_opaque_path() == u.has_opaque_path(), "the reparsed URL's path kind differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = url::parse(input);
  if (parsed) {
    check_url(*parsed);
  } else {
    check(!url::to_text(parsed.error()).empty(), "empty failure text");
  }

  static const url::Url bases[] = {
      *url::parse("https://user:pass@tracker.example.com:8443/youtrack/api/issues?q=1#top"),
      *url::parse("file:///C:/dir/file.txt"),
      *url::parse("mailto:someone@example.com"),
      *url::parse("web+demo://h/a/b/c"),
  };
  for (const url::Url& base : bases) {
    auto joined = url::parse(input, base);
    if (joined) check_url(*joined);
  }

  const std::string shown = url::redact_password(input);
  const auto mask = url::password_mask(input);
  if (!mask) {
    check(shown == input, "a text without a password is not shown as it is");
  } else {
    check(mask->begin < mask->end && mask->end < input.size(), "a mask outside the text");
    check(shown == std::string(input.substr(0, mask->begin)) + "***" +
                       std::string(input.substr(mask->end)),
          "the shown text is not the text with its mask as ***");
    // A mask runs from after a ":" to before an "@", tabs and line breaks aside.
    std::size_t before = mask->begin - 1, after = mask->end;
    while (before > 0 && is_removed(input[before]))
      --before;
    while (after + 1 < input.size() && is_removed(input[after]))
      ++after;
    check(input[before] == ':' && input[after] == '@', "a mask not between a : and an @");
  }
  if (parsed && (parsed->scheme() == "http" || parsed->scheme() == "https")) {
    check(mask.has_value() == !parsed->password().empty(),
          "an HTTP URL is masked without a password, or not masked with one");
    if (mask) {
      auto masked = url::parse(shown);
      check(masked.has_value(), "a URL with its password masked does not parse");
      check(masked->password() == "***", "a masked URL's password is not ***");
      check(masked->scheme() == parsed->scheme() && masked->username() == parsed->username() &&
                masked->host() == parsed->host() && masked->port() == parsed->port() &&
                masked->path() == parsed->path() && masked->query() == parsed->query() &&
                masked->fragment() == parsed->fragment(),
            "masking the password changed another component");
    }
  }
  return 0;
}

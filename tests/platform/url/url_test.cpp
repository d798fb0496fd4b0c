// tests/platform/url/url_test.cpp - the URL parser's components, failures and texts.
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

namespace platform::url {
namespace {

std::string kind_name(HostKind kind) {
  switch (kind) {
    case HostKind::none:
      return "none";
    case HostKind::domain:
      return "domain";
    case HostKind::ipv4:
      return "ipv4";
    case HostKind::ipv6:
      return "ipv6";
    case HostKind::opaque:
      return "opaque";
    case HostKind::empty:
      return "empty";
  }
  return "?";
}

std::string optional_text(std::optional<std::string_view> text) {
  return text ? "'" + std::string(*text) + "'" : "(none)";
}

std::string optional_port(std::optional<std::uint16_t> port) {
  return port ? std::to_string(*port) : "(none)";
}

// Every accessor in one line, so that one comparison shows them all.
std::string describe(const std::expected<Url, ParseError>& url) {
  if (!url) return "error: " + to_text(url.error());
  return url->href() + " | scheme=" + std::string(url->scheme()) +
         " user=" + std::string(url->username()) + " pass=" + std::string(url->password()) +
         " host=" + std::string(url->host()) + " kind=" + kind_name(url->host_kind()) +
         " port=" + optional_port(url->port()) +
         " effective=" + optional_port(url->port_or_default()) +
         " path=" + std::string(url->path()) + (url->has_opaque_path() ? " (opaque)" : "") +
         " query=" + optional_text(url->query()) + " fragment=" + optional_text(url->fragment());
}

// One input and the description of its parse (or "error: " and the error's text).
struct Case {
  std::string_view in;
  std::string_view out;
};

void expect_described(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(describe(parse(c.in)), c.out);
  }
}

TEST(UrlParse, StartUpChecksOfTheBaseUrl) {
  const Case cases[] = {
      {"yt.example.com", "error: relative URL without a base"},
      {"http://", "error: empty host"},
      {"http://h:99999", "error: invalid port number"},
      {"  https://yt.example.com/youtrack \t",
       "https://yt.example.com/youtrack | scheme=https user= pass= host=yt.example.com "
       "kind=domain port=(none) effective=443 path=/youtrack query=(none) fragment=(none)"},
      {"https://yt.example.com///",
       "https://yt.example.com/// | scheme=https user= pass= host=yt.example.com kind=domain "
       "port=(none) effective=443 path=/// query=(none) fragment=(none)"},
      {"ftp://files.example.com",
       "ftp://files.example.com/ | scheme=ftp user= pass= host=files.example.com kind=domain "
       "port=(none) effective=21 path=/ query=(none) fragment=(none)"},
  };
  expect_described(cases);
}

TEST(UrlParse, GivesEachComponent) {
  const Case cases[] = {
      {"HTTP://User:Pa%20ss@YT.Example.COM:8080/youtrack/api/issues?fields=id,summary&$top=100#top",
       "http://User:Pa%20ss@yt.example.com:8080/youtrack/api/issues?fields=id,summary&$top=100#top"
       " | scheme=http user=User pass=Pa%20ss host=yt.example.com kind=domain port=8080 "
       "effective=8080 path=/youtrack/api/issues query='fields=id,summary&$top=100' "
       "fragment='top'"},
      {"https://yt.example.com:443/api/users/me?fields=id,login",
       "https://yt.example.com/api/users/me?fields=id,login | scheme=https user= pass= "
       "host=yt.example.com kind=domain port=(none) effective=443 path=/api/users/me "
       "query='fields=id,login' fragment=(none)"},
      {"https://:secret@h.example/?#",
       "https://:secret@h.example/?# | scheme=https user= pass=secret host=h.example kind=domain "
       "port=(none) effective=443 path=/ query='' fragment=''"},
      {"https://a@b@c:d@h.example/",
       "https://a%40b%40c:d@h.example/ | scheme=https user=a%40b%40c pass=d host=h.example "
       "kind=domain port=(none) effective=443 path=/ query=(none) fragment=(none)"},
      {"http://[2001:DB8:0:0:1:0:0:1]:8080/",
       "http://[2001:db8::1:0:0:1]:8080/ | scheme=http user= pass= host=[2001:db8::1:0:0:1] "
       "kind=ipv6 port=8080 effective=8080 path=/ query=(none) fragment=(none)"},
      {"http://[::ffff:192.168.0.1]/",
       "http://[::ffff:c0a8:1]/ | scheme=http user= pass= host=[::ffff:c0a8:1] kind=ipv6 "
       "port=(none) effective=80 path=/ query=(none) fragment=(none)"},
      {"http://0x7f.1/",
       "http://127.0.0.1/ | scheme=http user= pass= host=127.0.0.1 kind=ipv4 port=(none) "
       "effective=80 path=/ query=(none) fragment=(none)"},
      {"http://3232235521",
       "http://192.168.0.1/ | scheme=http user= pass= host=192.168.0.1 kind=ipv4 port=(none) "
       "effective=80 path=/ query=(none) fragment=(none)"},
      {"https://B\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/ | scheme=https user= pass= host=xn--bcher-kva.example "
       "kind=domain port=(none) effective=443 path=/ query=(none) fragment=(none)"},
      {"https://ex%61mple.com/a b/%2e%2E/c?x y'#f g`",
       "https://example.com/c?x%20y%27#f%20g%60 | scheme=https user= pass= host=example.com "
       "kind=domain port=(none) effective=443 path=/c query='x%20y%27' fragment='f%20g%60'"},
      {"http:\\\\h.example\\a\\.\\b/../c",
       "http://h.example/a/c | scheme=http user= pass= host=h.example kind=domain port=(none) "
       "effective=80 path=/a/c query=(none) fragment=(none)"},
      {"file:///C|/dir/../../x",
       "file:///C:/x | scheme=file user= pass= host= kind=empty port=(none) effective=(none) "
       "path=/C:/x query=(none) fragment=(none)"},
      {"file://LOCALHOST/etc/hosts",
       "file:///etc/hosts | scheme=file user= pass= host= kind=empty port=(none) "
       "effective=(none) path=/etc/hosts query=(none) fragment=(none)"},
      {"mailto:someone@example.com?subject=a b",
       "mailto:someone@example.com?subject=a%20b | scheme=mailto user= pass= host= kind=none "
       "port=(none) effective=(none) path=someone@example.com (opaque) query='subject=a%20b' "
       "fragment=(none)"},
      {"sc://opaque%20host:99/p?q'",
       "sc://opaque%20host:99/p?q' | scheme=sc user= pass= host=opaque%20host kind=opaque "
       "port=99 effective=99 path=/p query='q'' fragment=(none)"},
      {"sc://",
       "sc:// | scheme=sc user= pass= host= kind=empty port=(none) effective=(none) path= "
       "query=(none) fragment=(none)"},
      {"web+demo:/.//not-a-host/",
       "web+demo:/.//not-a-host/ | scheme=web+demo user= pass= host= kind=none port=(none) "
       "effective=(none) path=//not-a-host/ query=(none) fragment=(none)"},
  };
  expect_described(cases);
}

TEST(UrlParse, FailsWithTheClosestError) {
  const Case cases[] = {
      {"", "error: relative URL without a base"},
      {"/api/issues", "error: relative URL without a base"},
      {"1http://h/", "error: relative URL without a base"},
      {"https://user@/", "error: empty host"},
      {"sc://:80/", "error: empty host"},
      {"http://\xC2\xAD/", "error: empty host"},
      {"http://h:8o/", "error: invalid port number"},
      {"http://h:65536/", "error: invalid port number"},
      {"http://h:99999999999999999999/", "error: invalid port number"},
      {"http://1.2.3.256/", "error: invalid IPv4 address"},
      {"http://1.2.3.4.5/", "error: invalid IPv4 address"},
      {"http://0x100000000/", "error: invalid IPv4 address"},
      {"http://[::1/", "error: invalid IPv6 address"},
      {"http://[1::2::3]/", "error: invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "error: invalid IPv6 address"},
      {"http://a<b/", "error: invalid domain character"},
      {"http://a%25b/", "error: invalid domain character"},
      {"sc://a^b/", "error: invalid domain character"},
      {"file://h:80/", "error: invalid domain character"},
      {"http://xn--a.\xC3\x9F/", "error: invalid international domain name"},
      {"http://\xEF\xBF\xBD.com/", "error: invalid international domain name"},
  };
  expect_described(cases);
}

TEST(UrlParse, ResolvesAgainstABase) {
  const auto base = parse("https://u:p@yt.example.com:8443/youtrack/api/issues?q#f");
  ASSERT_TRUE(base.has_value());
  const auto opaque = parse("mailto:x?y");
  ASSERT_TRUE(opaque.has_value());
  struct {
    std::string_view in;
    const Url& base;
    std::string_view href;
  } cases[] = {
      {"", *base, "https://u:p@yt.example.com:8443/youtrack/api/issues?q"},
      {"users?top=1", *base, "https://u:p@yt.example.com:8443/youtrack/api/users?top=1"},
      {"../admin", *base, "https://u:p@yt.example.com:8443/youtrack/admin"},
      {"?other", *base, "https://u:p@yt.example.com:8443/youtrack/api/issues?other"},
      {"#g", *base, "https://u:p@yt.example.com:8443/youtrack/api/issues?q#g"},
      {"/root", *base, "https://u:p@yt.example.com:8443/root"},
      {"\\\\other.example", *base, "https://other.example/"},
      {"http:rel", *base, "http://rel/"},
      {"https:rel", *base, "https://u:p@yt.example.com:8443/youtrack/api/rel"},
      {"#frag", *opaque, "mailto:x?y#frag"},
      {"z", *opaque, "error: relative URL without a base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto url = parse(c.in, c.base);
    EXPECT_EQ(url ? url->href() : "error: " + to_text(url.error()), c.href);
  }
}

TEST(UrlText, NamesEveryError) {
  struct {
    ParseError in;
    std::string_view text;
  } cases[] = {
      {ParseError::empty_host, "empty host"},
      {ParseError::invalid_idn, "invalid international domain name"},
      {ParseError::invalid_port, "invalid port number"},
      {ParseError::invalid_ipv4, "invalid IPv4 address"},
      {ParseError::invalid_ipv6, "invalid IPv6 address"},
      {ParseError::invalid_domain_character, "invalid domain character"},
      {ParseError::relative_url_without_base, "relative URL without a base"},
      {ParseError::overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_text(c.in), c.text);
  }
}

TEST(UrlRedactPassword, MasksThePasswordAndNothingElse) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      // No password: byte for byte, also when the URL does not parse.
      {"", ""},
      {"http://h:8080/yt/api/issues/A%2F1?fields=id",
       "http://h:8080/yt/api/issues/A%2F1?fields=id"},
      {"http://user@h/x", "http://user@h/x"},
      {"http://user:@h/x", "http://user:@h/x"},
      {"http://h/a@b?q=c@d#e@f", "http://h/a@b?q=c@d#e@f"},
      {" HTTP://h/ ", " HTTP://h/ "},
      {"http://user@127.0.0.1:99999/", "http://user@127.0.0.1:99999/"},
      {"http://127.0.0.1:99999/?q=a@b", "http://127.0.0.1:99999/?q=a@b"},
      {"http://u:p/w@h:1/x", "http://u:p/w@h:1/x"},
      {"https://h\\u:p@x", "https://h\\u:p@x"},
      {"http://h?u:p@x:99999", "http://h?u:p@x:99999"},
      {"http://h#u:p@x", "http://h#u:p@x"},
      {"http://@h:99999", "http://@h:99999"},
      {"http://:@h", "http://:@h"},
      // The password of an HTTP URL as it stands in the text, whatever the parser makes of it.
      {"http://user:secret@h:8080/yt/api/x?fields=a@b",
       "http://user:***@h:8080/yt/api/x?fields=a@b"},
      {"https://u:p:q@r@h/", "https://u:***@h/"},
      {"http://u:p%41%20@h/", "http://u:***@h/"},
      {"http://u:p q\xff@h/", "http://u:***@h/"},
      {"  http://u:pw@h/ \n", "  http://u:***@h/ \n"},
      {"\x01 http://u:pw@h/\x1f", "\x01 http://u:***@h/\x1f"},
      {"ht\ttp://u:p\nw@h/", "ht\ttp://u:***@h/"},
      {"http://u:pw\t@h/", "http://u:***\t@h/"},
      {"HTTPS:\\\\u:pw@H", "HTTPS:\\\\u:***@H"},
      {"https:u:pw@h", "https:u:***@h"},
      {"http://:pw@h", "http://:***@h"},
      // ... and when the host, port or path after it fails.
      {"http://user:secret@h:99999/", "http://user:***@h:99999/"},
      {"HtTp://u:p@h:99999/?q=a@b", "HtTp://u:***@h:99999/?q=a@b"},
      {"http:/a:b@x:99999", "http:/a:***@x:99999"},
      {"h\tttps:\\/\\u:p@[::1/", "h\tttps:\\/\\u:***@[::1/"},
      {"http://u:p@", "http://u:***@"},
      {"http://u:p@/x", "http://u:***@/x"},
      {"http://u:p@h%00/", "http://u:***@h%00/"},
      // Another scheme, or none: never sent, so all between the first ":" and the last "@".
      {"alice:secret@tracker.example.com:8080", "alice:***@tracker.example.com:8080"},
      {"alice:secret@tracker.example.com:8080/?q=a@b", "alice:***@b"},
      {"mailto:user:secret@h", "mailto:***@h"},
      {"foo://u:pw@h/x", "foo:***@h/x"},
      {"ws://u:pw@h/", "ws:***@h/"},
      {"httpx://u@h", "httpx:***@h"},
      {"file://u:p@h/", "file:***@h/"},
      {"1user:secret@h", "1user:***@h"},
      {"//u:p@h:99999", "//u:***@h:99999"},
      {"mailto:@h", "mailto:@h"},
      {"user@h", "user@h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redact_password(c.in), c.out);
  }
}

TEST(UrlDefaultPort, KnowsTheSpecialSchemes) {
  struct {
    std::string_view scheme;
    std::string port;
  } cases[] = {
      {"http", "80"}, {"https", "443"},   {"ws", "80"},     {"wss", "443"},
      {"ftp", "21"},  {"file", "(none)"}, {"sc", "(none)"}, {"HTTP", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    EXPECT_EQ(optional_port(default_port(c.scheme)), c.port);
  }
}

}  // namespace
}  // namespace platform::url

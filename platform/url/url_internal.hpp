// platform/url/url_internal.hpp - the parts the URL parser is built from: percent-encoding, host
// parsing and UTS 46 ToASCII.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace platform::url::internal {

/// The WHATWG percent-encode sets, one bit each; every set holds the C0 controls and all bytes from
/// 0x7F up, and each later set (from query on) holds the one before it.
enum class EncodeSet : std::uint8_t {
  c0_control = 1,
  fragment = 2,
  query = 4,
  special_query = 8,
  path = 16,
  userinfo = 32,
  strict_component = 64,  // every byte but A-Z a-z 0-9 "-" "." "_" "~"
};

/// Whether byte `c` is in `set`.
[[nodiscard]] bool in_encode_set(unsigned char c, EncodeSet set);

/// Appends `input` to `out` with every byte in `set` written as "%" and two upper-case hex digits.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

/// Appends the percent-decoding of `input` to `out`: "%" with two hex digits becomes that byte, a
/// "%" without them stays as it is.
void append_percent_decoded(std::string& out, std::string_view input);

/// Parses `input` as the host of a URL and appends its serialization to `out`: a domain, IPv4 or
/// IPv6 address for a special scheme (`special`), an IPv6 address or opaque host otherwise. An
/// empty `input` gives the empty host for a non-special scheme and `empty_host` for a special one.
/// On failure `out` holds a partial host.
[[nodiscard]] std::expected<HostKind, ParseError> append_host(std::string& out,
                                                              std::string_view input, bool special);

/// UTS 46 ToASCII of a domain with non-ASCII code points, with the WHATWG settings (CheckHyphens
/// false, CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, nontransitional,
/// VerifyDnsLength false). Invalid UTF-8 reads as U+FFFD, which fails. Fails with `invalid_idn`.
[[nodiscard]] std::expected<std::string, ParseError> idna_to_ascii(std::string_view utf8);

}  // namespace platform::url::internal

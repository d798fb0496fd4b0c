// platform/url/host.cpp - WHATWG host parsing: domains, IPv4 and IPv6 addresses, opaque hosts.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url_internal.hpp"

namespace platform::url::internal {
namespace {

// The host code points that neither an opaque host nor a domain may contain.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A domain further excludes all C0 controls, DEL and "%". The "%" check runs after
// percent-decoding and IDNA, so it only rejects a "%" that is still there.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

int digit_value(char c, int radix) {
  // 16 is above every radix used here, so any byte that is not a hex digit maps to -1. So does a
  // digit too large for the radix, for example '8' in octal.
  int value = 16;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < radix ? value : -1;
}

// One dot-separated part of an IPv4 address: decimal, octal after "0", hexadecimal after "0x".
// Values are clamped above 2^32, which every caller rejects anyway, so long inputs cannot wrap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part fails, so "1..2" is no IPv4 address.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    // Only "0x" followed by nothing leaves `part` empty. The loop then runs zero times and the
    // part reads as 0.
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // With the value held at 2^33 or below and a radix of at most 16, `value * radix + digit` stays
  // under 2^38, so the multiplication never overflows 64 bits.
  constexpr std::uint64_t clamp = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     clamp);
  }
  return value;
}

// A domain whose last label (ignoring one trailing dot) is a number is parsed as IPv4.
bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') {
    domain.remove_suffix(1);
    // A domain that is only "." has no last label.
    if (domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // A decimal last label decides at once: "example.123" ends in a number.
  if (!last.empty() &&
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  // Also covers octal and hex labels such as "0x1f". A label like "foo" fails because 'f' is no
  // decimal digit.
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    // Checked at the top of each pass, so it fails only when a fifth part follows four.
    if (count == numbers.size()) return std::unexpected(ParseError::invalid_ipv4);
    const std::size_t dot = domain.find('.');
    // With no dot left, `substr(0, npos)` takes the whole remainder as the last part.
    const auto number = parse_ipv4_number(domain.substr(0, dot));
    if (!number) return std::unexpected(ParseError::invalid_ipv4);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  std::uint64_t address = numbers[count - 1];
  // The last part fills every byte the earlier parts left over, so its limit is 2^(8*(5-count)).
  // For "127.1" the count is 2 and 1 < 2^24, giving 127<<24 + 1, which is 127.0.0.1. With one part
  // the limit is 2^32.
  if (address >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return std::unexpected(ParseError::invalid_ipv4);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // Every part before the last is exactly one byte, placed from the most significant byte down.
    if (numbers[i] > 255) return std::unexpected(ParseError::invalid_ipv4);
    address += numbers[i] << (8 * (3 - i));
  }
  // The two checks above keep `address` below 2^32.
  return static_cast<std::uint32_t>(address);
}

void append_decimal(std::string& out, std::uint32_t value) {
  // Ten characters hold the largest 32-bit value, 4294967295.
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_decimal(out, (address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
}

using Ipv6 = std::array<std::uint16_t, 8>;

// The text between the brackets; "::" stands for the longest run of zero pieces, and the last 32
// bits may be written as a dotted IPv4 address.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // `at` yields '\0' past the end, so the lookahead below needs no bounds checks.
  const auto at = [&](std::size_t k) { return k < in.size() ? in[k] : '\0'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // A leading ":" is only allowed as "::". It counts as one piece and marks where the zeros go.
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    compress = ++piece;
  }
  while (i < in.size()) {
    if (piece == 8) return std::nullopt;
    // The previous piece already consumed its ":", so another ":" here means "::". A second "::"
    // fails.
    if (in[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read. A fifth is left in place and fails the separator check
    // below.
    while (length < 4 && i < in.size() && digit_value(in[i], 16) >= 0) {
      value = value * 16 + static_cast<unsigned>(digit_value(in[i], 16));
      ++i;
      ++length;
    }
    // The digits just read were the start of a dotted IPv4 tail. They are read again as decimal,
    // and at most six pieces may come before it so that two remain for it.
    if (at(i) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      i -= length;
      int numbers_seen = 0;
      while (i < in.size()) {
        if (numbers_seen > 0) {
          if (in[i] != '.' || numbers_seen >= 4) return std::nullopt;
          ++i;
        }
        if (!is_digit(at(i))) return std::nullopt;
        std::optional<unsigned> part;
        while (is_digit(at(i))) {
          const auto digit = static_cast<unsigned>(in[i] - '0');
          if (!part)
            part = digit;
          else if (*part == 0)
            return std::nullopt;
          else
            part = *part * 10 + digit;
          if (*part > 255) return std::nullopt;
          ++i;
        }
        // Two dotted numbers make one 16-bit piece, so the piece advances after the second and the
        // fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The tail must end the text: anything after the fourth number fails above as a fifth
      // number.
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A trailing single ":", as in "1:", fails.
      if (i == in.size()) return std::nullopt;
    } else if (i < in.size()) {
      return std::nullopt;
    }
    // A piece that is followed by neither ":" nor the end has already failed.
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces written after the "::" to the end of the address. For "1::2", `compress` is 1
  // and `piece` is 2, so one swap moves the 2 from index 1 to index 7.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be written.
    return std::nullopt;
  }
  return address;
}

void append_ipv6(std::string& out, const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t compress = address.size();
  // Starting at 1 means a lone zero piece is never compressed. The strict ">" keeps the first of
  // several equally long runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0)
      ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char digits[] = "0123456789abcdef";
  out.push_back('[');
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i == compress) {
      // Only a run at the start needs both colons; otherwise the previous piece already wrote one.
      // [1,0,0,0,0,0,0,2] becomes "[1::2]", and a run at the end gives "1::".
      out.append(i == 0 ? "::" : ":");
      i += longest - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zero digits are dropped, but the last digit is always written, so a zero piece
      // shows as "0".
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out.push_back(digits[digit]);
    }
    if (i != address.size() - 1) out.push_back(':');
  }
  out.push_back(']');
}

// An opaque host may contain "%" and bytes of 0x80 and above. It is checked only for forbidden
// code points and then percent-encoded for C0 controls.
std::expected<HostKind, ParseError> append_opaque_host(std::string& out, std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::invalid_domain_character);
    }
  }
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return input.empty() ? HostKind::empty : HostKind::opaque;
}

std::expected<HostKind, ParseError> append_domain(std::string& out, std::string_view input) {
  std::string decoded;
  std::string_view domain = input;
  // Decoding is skipped when there is no "%" to decode.
  if (input.find('%') != std::string_view::npos) {
    append_percent_decoded(decoded, input);
    domain = decoded;
  }
  // The host written from here on is checked in place, and it is rewritten if it turns out to be
  // an IPv4 address.
  const std::size_t start = out.size();
  // An ASCII domain is only lower-cased: UTS 46 maps nothing else in ASCII under these settings,
  // and "xn--" labels of an ASCII domain pass unchecked. So the common host never reaches ICU.
  if (std::all_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : domain)
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  } else {
    auto ascii = idna_to_ascii(domain);
    if (!ascii) return std::unexpected(ascii.error());
    out.append(*ascii);
  }
  const std::string_view ascii_domain = std::string_view(out).substr(start);
  // The domain may come out empty after ICU mapping.
  if (ascii_domain.empty()) return std::unexpected(ParseError::empty_host);
  for (const char c : ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::invalid_domain_character);
    }
  }
  if (!ends_in_a_number(ascii_domain)) return HostKind::domain;
  const auto address = parse_ipv4(ascii_domain);
  if (!address) return std::unexpected(address.error());
  out.resize(start);
  append_ipv4(out, *address);
  return HostKind::ipv4;
}

}  // namespace

std::expected<HostKind, ParseError> append_host(std::string& out, std::string_view input,
                                                bool special) {
  if (!input.empty() && input.front() == '[') {
    // Brackets are tested before `special`, so every scheme takes an IPv6 address. A lone "[" or
    // an unclosed bracket fails.
    if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError::invalid_ipv6);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(ParseError::invalid_ipv6);
    append_ipv6(out, *address);
    return HostKind::ipv6;
  }
  if (!special) return append_opaque_host(out, input);
  // Special schemes other than file need a host. An opaque host may be empty.
  if (input.empty()) return std::unexpected(ParseError::empty_host);
  return append_domain(out, input);
}

}  // namespace platform::url::internal

// platform/url/percent.cpp - the WHATWG percent-encode sets, encoding and decoding.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url_internal.hpp"

namespace platform::url::internal {
namespace {

// Each EncodeSet's value is used directly as its bit in a table byte, and the sets are combined by
// OR-ing these bits.
constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(set);
}

constexpr std::array<std::uint8_t, 256> make_sets() {
  // Every set contains the C0 controls, DEL and all bytes of 0x80 and above.
  constexpr std::uint8_t all = bit(EncodeSet::c0_control) | bit(EncodeSet::fragment) |
                               bit(EncodeSet::query) | bit(EncodeSet::special_query) |
                               bit(EncodeSet::path) | bit(EncodeSet::userinfo);
  // The sets nest: query bytes are also in special_query, path and userinfo, and path bytes are
  // also in userinfo.
  constexpr std::uint8_t from_query = bit(EncodeSet::query) | bit(EncodeSet::special_query) |
                                      bit(EncodeSet::path) | bit(EncodeSet::userinfo);
  constexpr std::uint8_t from_path = bit(EncodeSet::path) | bit(EncodeSet::userinfo);
  std::array<std::uint8_t, 256> sets{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto has = [c](std::string_view chars) {
      return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    std::uint8_t bits = 0;
    if (c < 0x20 || c > 0x7E) bits = all;
    if (has(" \"<>`")) bits |= bit(EncodeSet::fragment);
    if (has(" \"#<>")) bits |= from_query;
    // The apostrophe is encoded only in the queries of special schemes.
    if (c == '\'') bits |= bit(EncodeSet::special_query);
    if (has("?^`{}")) bits |= from_path;
    if (has("/:;=@[\\]|")) bits |= bit(EncodeSet::userinfo);
    const bool unreserved =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || has("-._~");
    // strict_component keeps only letters, digits and "-._~", so it also covers every byte that
    // `all` covers.
    if (!unreserved) bits |= bit(EncodeSet::strict_component);
    sets[c] = bits;
  }
  return sets;
}

// The table is built at compile time, with one byte of set bits per byte value.
constexpr std::array<std::uint8_t, 256> sets = make_sets();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  return (sets[c] & bit(set)) != 0;
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const std::uint8_t mask = bit(set);
  // Bytes that need no encoding are copied as whole runs rather than one at a time.
  std::size_t run = 0;  // start of the bytes not yet appended that need no encoding
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if ((sets[c] & mask) == 0) continue;
    out.append(input.substr(run, i - run));
    // Uses upper-case hex digits: a space becomes "%20".
    const char escape[3] = {'%', digits[c >> 4], digits[c & 0xF]};
    out.append(escape, 3);
    run = i + 1;
  }
  out.append(input.substr(run));
}

void append_percent_decoded(std::string& out, std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A "%" that is not followed by two hex digits is copied literally. Decoded bytes are not
    // checked again.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
}

}  // namespace platform::url::internal

namespace platform::url {

// Returns nullopt when no byte needs encoding, so the caller can keep its own text.
std::optional<std::string> percent_encode_component(std::string_view text) {
  using internal::EncodeSet;
  constexpr std::uint8_t mask = internal::bit(EncodeSet::strict_component);
  std::size_t kept = 0;
  while (kept < text.size() && (internal::sets[static_cast<unsigned char>(text[kept])] & mask) == 0)
    ++kept;
  if (kept == text.size()) return std::nullopt;
  std::string out(text.substr(0, kept));
  // Reserves for the worst case, where every byte after the kept prefix becomes three. For "a b",
  // kept is 1 and the reservation is 7 bytes for the actual "a%20b".
  out.reserve(text.size() + 2 * (text.size() - kept));
  internal::append_percent_encoded(out, text.substr(kept), EncodeSet::strict_component);
  return out;
}

}  // namespace platform::url

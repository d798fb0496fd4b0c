// platform/url/idna.cpp - UTS 46 ToASCII of international domain names through ICU.
#include <unicode/uidna.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/url/url_internal.hpp"

namespace platform::url::internal {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU documents a UIDNA instance as safe for concurrent use, so one is opened on first use and
// shared by every thread; null when ICU cannot open it (then every international name fails).
const UIDNA* shared_idna() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UIDNA, IdnaCloser>(opened);
  }();
  return idna.get();
}

// ICU always checks hyphens and DNS lengths; the WHATWG settings (CheckHyphens false,
// VerifyDnsLength false) ignore those errors.
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::expected<std::string, ParseError> idna_to_ascii(std::string_view utf8) {
  const UIDNA* idna = shared_idna();
  if (idna == nullptr || utf8.size() > INT32_MAX / 4) {
    return std::unexpected(ParseError::invalid_idn);
  }
  // Punycode rarely grows a name by more than half; a second call gets the exact size otherwise.
  std::string ascii(utf8.size() + utf8.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), ascii.data(),
                               static_cast<int32_t>(ascii.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      ascii.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0) break;
    ascii.resize(static_cast<std::size_t>(length));
    for (const char c : ascii) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::unexpected(ParseError::invalid_idn);
    }
    return ascii;
  }
  return std::unexpected(ParseError::invalid_idn);
}

}  // namespace platform::url::internal

#include "idna.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/uidna.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "platform/fatal.h"

namespace url::detail {

namespace {

// The URL Standard runs UTS #46 non-transitionally with CheckBidi and
// CheckJoiners on, and UseSTD3ASCIIRules off (the host parser refuses the
// forbidden ASCII code points itself).
constexpr std::uint32_t kOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE;

// CheckHyphens and VerifyDnsLength are off: empty labels, long labels and
// names, and hyphens anywhere are no error for an address.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The mapper holds no state between calls and ICU allows it to be shared by
// threads, so one is made on first use and kept.
const icu::IDNA& uts46() {
  static const std::unique_ptr<icu::IDNA> mapper = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> made(icu::IDNA::createUTS46Instance(kOptions, status));
    if (U_FAILURE(status)) platform::fatal_error("ICU cannot make its UTS #46 mapper");
    return made;
  }();
  return *mapper;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (domain.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  icu::IDNAInfo info;
  UErrorCode status = U_ZERO_ERROR;
  uts46().nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())),
                           sink, info, status);
  if (U_FAILURE(status) || (info.getErrors() & ~kIgnoredErrors) != 0) return std::nullopt;
  return out;
}

}  // namespace url::detail

#pragma once

// "Domain to ASCII" of the WHATWG URL Standard: UTS #46 ToASCII with
// non-transitional processing, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off, CheckBidi and CheckJoiners on.

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// The ASCII form of a domain given as UTF-8, or none when UTS #46 refuses it.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace url::detail

#pragma once

// The bidi rule of RFC 5893, which UTS #46 (CheckBidi) applies to every label
// of a domain that holds a right-to-left character. libidn2 checks it only
// inside its non-transitional mode, and there only after its IDNA2008 tables
// have let a label through, so the rule is checked here on its own.

#include <vector>

namespace url::detail {

// A domain is a bidi domain name when a label holds a character of class R,
// AL or AN.
bool has_rtl(const std::vector<char32_t>& label);

// The six conditions of RFC 5893, section 2, for one (non-empty) label.
bool passes_bidi_rule(const std::vector<char32_t>& label);

}  // namespace url::detail

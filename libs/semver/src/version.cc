/*
 * Reads version text into a Version, writes it back and ranks two versions. parse() works from the
 * right: it cuts off the build metadata, then the pre-release, and reads what is left as three
 * numbers. The ordering leans on what parse() refuses, since comparing numeric pre-release
 * identifiers by length gives their numeric order only without leading zeros.
 */
#include "semver/version.h"

#include <algorithm>

namespace semver {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so read_number and read_identifiers test for emptiness themselves.
bool is_numeric(std::string_view identifier) {
  return std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// A major, minor or patch number: digits, no leading zero, fits 64 bits.
bool read_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || !is_numeric(text)) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, because unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 gives a bound of 1844674407370955161 and passes, reaching
    // UINT64_MAX; digit 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Splits at dots and appends each piece to out. Empty text, "a..b" and "a." all yield an empty
// piece and fail. On failure out may already hold earlier pieces, which parse() discards along
// with its version.
bool read_identifiers(std::string_view text, bool numeric_without_leading_zero,
                      std::vector<std::string>& out) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view identifier =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.empty() ||
        !std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
      return false;
    }
    // With the flag set, "01" is refused while "0" and "0a" pass. Build metadata is read without
    // it, so "007" is kept as written.
    if (numeric_without_leading_zero && identifier.size() > 1 && identifier[0] == '0' &&
        is_numeric(identifier)) {
      return false;
    }
    out.emplace_back(identifier);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Numeric identifiers by their length, then by their digits, which for
// digits without leading zeros is their numeric order at any size; numeric
// below alphanumeric; alphanumeric by bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Puts "2" below "10", which a comparison by bytes would reverse. Build identifiers may carry
    // leading zeros, so there "01" ranks above "2" and below "10".
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Identifier by identifier; when one list runs out first it ranks lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a[i], b[i]); std::is_neq(order)) return order;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& identifiers) {
  std::string out;
  for (const std::string& identifier : identifiers) {
    // Testing out rather than an index works because parse() lets no empty identifier through.
    if (!out.empty()) out += '.';
    out += identifier;
  }
  return out;
}

}  // namespace

std::string Version::text() const {
  std::string out =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (has_pre_release()) out += '-' + join(pre_release);
  if (has_build()) out += '+' + join(build);
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; std::is_neq(order)) return order;
  if (auto order = a.minor <=> b.minor; std::is_neq(order)) return order;
  if (auto order = a.patch <=> b.patch; std::is_neq(order)) return order;
  // Must come before the lists are compared: compare_identifiers ranks an empty list lowest, which
  // would put 0.1.1 below 0.1.1-rc.1. Past this point both versions have a pre-release or neither
  // does, and two empty lists compare equal.
  if (a.has_pre_release() != b.has_pre_release()) {
    return a.has_pre_release() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (auto order = compare_identifiers(a.pre_release, b.pre_release); std::is_neq(order))
    return order;
  // No build metadata ranks below any: an empty list runs out first.
  return compare_identifiers(a.build, b.build);
}

base::Result<Version, std::string> parse(std::string_view text) {
  Version version;
  std::string_view rest = text;

  // The plus is looked for before the hyphen because build metadata may contain hyphens:
  // "0.1.1+hotfix-2" has no pre-release. A second plus stays in the build text and is refused
  // there as a bad character.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!read_identifiers(rest.substr(plus + 1), false, version.build)) {
      return base::fail(std::string("bad build metadata"));
    }
    rest = rest.substr(0, plus);
  }
  // The first hyphen separates and later ones belong to the identifiers, so "0.1.1-rc-1" gives
  // "rc-1".
  const std::size_t hyphen = rest.find('-');
  if (hyphen != std::string_view::npos) {
    if (!read_identifiers(rest.substr(hyphen + 1), true, version.pre_release)) {
      return base::fail(std::string("bad pre-release"));
    }
    rest = rest.substr(0, hyphen);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) {
      return base::fail(std::string("expected major.minor.patch"));
    }
    if (!read_number(rest.substr(0, dot), *parts[i])) {
      return base::fail(std::string("expected major.minor.patch"));
    }
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

}  // namespace semver

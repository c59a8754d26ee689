#include "idna.h"

#include <idn2.h>

#include <memory>
#include <vector>

#include "punycode.h"
#include "unicode.h"

// libidn2 offers no UTS #46 switch set that matches the URL Standard, so a
// domain goes through it one label at a time:
//  - ASCII labels never reach it; UTS #46 only lower-cases them.
//  - A label without the four deviation characters gets "transitional"
//    processing, which on such a label is the non-transitional result, and
//    which judges characters by the UTS #46 tables. libidn2's non-transitional
//    mode also applies the stricter IDNA2008 tables and would refuse
//    symbols such as U+2603.
//  - A label with a deviation character (which must be kept) needs the
//    non-transitional mode; there the IDNA2008 tables do apply.
//  - libidn2 always checks hyphens (CheckHyphens), which the Standard turns
//    off; a label refused only for its hyphens is mapped once more between
//    two guard digits, and the guards are cut off the result.
//  - The bidi rule is checked per label, not across the whole domain.

namespace url::detail {

namespace {

struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};

bool has_deviation(std::string_view label) {
  // ß U+00DF, ς U+03C2, ZWNJ U+200C, ZWJ U+200D, and ẞ U+1E9E, whose mapping
  // yields ß.
  return label.find("\xC3\x9F") != std::string_view::npos ||
         label.find("\xCF\x82") != std::string_view::npos ||
         label.find("\xE2\x80\x8C") != std::string_view::npos ||
         label.find("\xE2\x80\x8D") != std::string_view::npos ||
         label.find("\xE1\xBA\x9E") != std::string_view::npos;
}

// libidn2 on one label; the libidn2 return code and its output.
int idn2_label(const std::string& label, int flags, std::string& out) {
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(label.c_str(), &raw, flags);
  std::unique_ptr<char, IdnFree> owned(raw);
  if (rc == IDN2_OK && raw != nullptr) out = raw;
  return rc;
}

// The code points of an ASCII label as UTS #46 produced it: an A-label is
// decoded, anything else taken as it is.
std::optional<std::vector<char32_t>> label_code_points(std::string_view label) {
  if (label.size() >= 4 && label.substr(0, 4) == "xn--") return punycode_decode(label.substr(4));
  std::vector<char32_t> out(label.begin(), label.end());
  return out;
}

std::optional<std::string> to_ascii_label(std::string_view label) {
  const std::string text(label);
  const int flags = has_deviation(label) ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL;
  std::string out;
  const int rc = idn2_label(text, flags, out);
  if (rc == IDN2_OK) return out;
  if (rc != IDN2_2HYPHEN && rc != IDN2_HYPHEN_STARTEND) return std::nullopt;

  // "0" never composes with a following mark and keeps the hyphens away
  // from the places libidn2 looks at.
  std::string guarded;
  if (idn2_label("0" + text + "0", flags, guarded) != IDN2_OK) return std::nullopt;
  auto points = label_code_points(guarded);
  if (!points || points->size() < 2 || points->front() != U'0' || points->back() != U'0') {
    return std::nullopt;
  }
  points->erase(points->begin());
  points->pop_back();
  bool ascii = true;
  for (const char32_t c : *points) ascii = ascii && c < 0x80;
  if (ascii) return std::string(points->begin(), points->end());
  auto encoded = punycode_encode(*points);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// An A-label is kept only when it is what UTS #46 would make of the label it
// decodes to.
bool valid_a_label(const std::string& label) {
  const auto points = punycode_decode(std::string_view(label).substr(4));
  if (!points || points->empty()) return false;
  std::string unicode;
  bool ascii = true;
  for (const char32_t c : *points) {
    ascii = ascii && c < 0x80;
    append_utf8(unicode, c);
  }
  if (ascii) return false;
  const auto again = to_ascii_label(unicode);
  return again && *again == label;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits at the four full stops that UTS #46 maps to ".".
std::vector<std::string_view> split_labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < domain.size()) {
    std::size_t width = 0;
    if (domain[i] == '.') {
      width = 1;
    } else if (domain.substr(i, 3) == "\xE3\x80\x82" || domain.substr(i, 3) == "\xEF\xBC\x8E" ||
               domain.substr(i, 3) == "\xEF\xBD\xA1") {
      width = 3;
    }
    if (width == 0) {
      ++i;
      continue;
    }
    labels.push_back(domain.substr(start, i - start));
    i += width;
    start = i;
  }
  labels.push_back(domain.substr(start));
  return labels;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  bool first = true;
  for (const std::string_view label : split_labels(domain)) {
    if (!first) out += '.';
    first = false;
    if (is_ascii(label)) {
      std::string lower = ascii_lower(label);
      if (lower.size() >= 4 && lower.substr(0, 4) == "xn--" && !valid_a_label(lower)) {
        return std::nullopt;
      }
      out += lower;
      continue;
    }
    auto ascii = to_ascii_label(label);
    if (!ascii) return std::nullopt;
    out += *ascii;
  }
  return out;
}

}  // namespace url::detail

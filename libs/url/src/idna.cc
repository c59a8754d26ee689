#include "idna.h"

#include <idn2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "bidi.h"
#include "platform/text.h"
#include "punycode.h"
#include "text.h"

// libidn2 offers no switch set that matches the URL Standard's UTS #46
// options, so a domain goes through it one label at a time, and each label
// in a disguise that keeps libidn2's extra rules from firing:
//  - ASCII labels never reach it; UTS #46 only lower-cases them (and checks
//    an "xn--" label by decoding it and mapping it again).
//  - The label is mapped with libidn2's "transitional" processing, which
//    judges characters by the UTS #46 tables (its non-transitional mode adds
//    the stricter IDNA2008 tables and would refuse symbols such as U+2603).
//    Transitional processing differs only on the deviation characters ß and
//    ς (and the joiners), so these are swapped for stand-ins before and
//    swapped back after. So are the ASCII characters other than letters and
//    digits: UTS #46 keeps them ("{" and "`" stay, a hyphen may stand
//    anywhere), libidn2 refuses them.
//  - A label with a joiner (U+200C, U+200D) is mapped non-transitionally, so
//    that the joiners are kept and checked; there the IDNA2008 tables apply.
//  - The bidi rule is checked here across the whole domain (bidi.h).
// The stand-ins are CJK ideographs absent from the label: valid, mapped to
// themselves, and never composed with a neighbour. Should the mapping of
// some other character yield a stand-in, the count of stand-ins changes and
// the next block of ideographs is tried.

namespace url::detail {

namespace {

struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};

int idn2_label(const std::string& label, int flags, std::string& out) {
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(label.c_str(), &raw, flags);
  std::unique_ptr<char, IdnFree> owned(raw);
  if (rc == IDN2_OK && raw != nullptr) out = raw;
  return rc;
}

bool needs_stand_in(char32_t c) {
  if (c == 0xDF || c == 0x3C2) return true;
  if (c >= 0x80) return false;
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return !alnum;
}

bool starts_with_xn(const std::vector<char32_t>& label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// One label after mapping: its ASCII form and the code points it stands for.
struct Mapped {
  std::string ascii;
  std::vector<char32_t> unicode;
};
using MappedLabels = std::vector<Mapped>;

// An A-label inside the mapping of an A-label is looked into this deep.
constexpr int kMaxNesting = 4;

bool valid_a_label(const std::string& label, int depth);

// The ASCII form of one mapped label given as code points: an "xn--" label
// must be a valid A-label; any other non-ASCII label is Punycode-encoded.
std::optional<std::string> encode_mapped(const std::vector<char32_t>& points, int depth) {
  const bool ascii = std::all_of(points.begin(), points.end(), [](char32_t c) { return c < 0x80; });
  if (ascii) {
    std::string out(points.begin(), points.end());
    if (starts_with_xn(points) && !valid_a_label(out, depth + 1)) return std::nullopt;
    return out;
  }
  if (starts_with_xn(points)) return std::nullopt;
  auto encoded = punycode_encode(points);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// One try at mapping the label with stand-ins taken from `first` on; none
// when a stand-in turned up where it was not put.
std::optional<std::optional<MappedLabels>> map_disguised(const std::vector<char32_t>& points,
                                                         bool joiner, char32_t first, int depth) {
  std::map<char32_t, char32_t> stand_in;  // original -> stand-in
  std::map<char32_t, char32_t> original;  // stand-in -> original
  std::size_t stand_ins_used = 0;
  char32_t next = first;
  std::string disguised;
  for (const char32_t c : points) {
    if (!needs_stand_in(c)) {
      platform::append_utf8(disguised, c);
      continue;
    }
    auto found = stand_in.find(c);
    if (found == stand_in.end()) {
      while (std::find(points.begin(), points.end(), next) != points.end()) ++next;
      found = stand_in.emplace(c, next).first;
      original.emplace(next, c);
      ++next;
    }
    platform::append_utf8(disguised, found->second);
    ++stand_ins_used;
  }

  std::string mapped;
  if (idn2_label(disguised, joiner ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL, mapped) != IDN2_OK) {
    return std::optional<MappedLabels>();
  }

  // A mapping may yield a full stop ("⒈" is "1."), so the result can hold
  // several labels.
  std::vector<std::vector<char32_t>> parts;
  std::size_t stand_ins_seen = 0;
  for (const std::string_view part : split_dots(mapped)) {
    std::vector<char32_t> unicode;
    if (part.size() >= 4 && part.substr(0, 4) == "xn--") {
      auto decoded = punycode_decode(part.substr(4));
      if (!decoded) return std::optional<MappedLabels>();
      unicode = std::move(*decoded);
    } else {
      unicode.assign(part.begin(), part.end());
    }
    for (char32_t& c : unicode) {
      const auto back = original.find(c);
      if (back == original.end()) continue;
      c = back->second;
      ++stand_ins_seen;
    }
    parts.push_back(std::move(unicode));
  }
  if (stand_ins_seen != stand_ins_used) return std::nullopt;

  MappedLabels out;
  for (auto& unicode : parts) {
    auto encoded = encode_mapped(unicode, depth);
    if (!encoded) return std::optional<MappedLabels>();
    out.push_back({std::move(*encoded), std::move(unicode)});
  }
  return std::optional<MappedLabels>(std::move(out));
}

std::optional<MappedLabels> to_ascii_label(std::string_view label, int depth) {
  if (depth > kMaxNesting) return std::nullopt;
  std::vector<char32_t> points;
  points.reserve(label.size());
  for (std::size_t at = 0; at < label.size();)
    points.push_back(platform::next_code_point(label, at));
  const bool joiner = std::any_of(points.begin(), points.end(),
                                  [](char32_t c) { return c == 0x200C || c == 0x200D; });
  // The main block of CJK ideographs, then extensions B and C.
  for (const char32_t first : {char32_t{0x4E00}, char32_t{0x20000}, char32_t{0x2A700}}) {
    auto result = map_disguised(points, joiner, first, depth);
    if (result) return std::move(*result);
  }
  return std::nullopt;
}

// An A-label is kept only when it is what UTS #46 makes of the label it
// decodes to (which must not be empty or plain ASCII).
bool valid_a_label(const std::string& label, int depth) {
  const auto points = punycode_decode(std::string_view(label).substr(4));
  if (!points || points->empty()) return false;
  if (std::all_of(points->begin(), points->end(), [](char32_t c) { return c < 0x80; })) {
    return false;
  }
  std::string unicode;
  for (const char32_t c : *points) platform::append_utf8(unicode, c);
  const auto again = to_ascii_label(unicode, depth);
  return again && again->size() == 1 && again->front().ascii == label;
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
  MappedLabels labels;
  for (const std::string_view label : split_labels(domain)) {
    if (!is_ascii(label)) {
      auto mapped = to_ascii_label(label, 0);
      if (!mapped) return std::nullopt;
      labels.insert(labels.end(), mapped->begin(), mapped->end());
      continue;
    }
    Mapped item{platform::ascii_lower(label), {}};
    if (item.ascii.size() >= 4 && item.ascii.substr(0, 4) == "xn--") {
      if (!valid_a_label(item.ascii, 0)) return std::nullopt;
      item.unicode = *punycode_decode(std::string_view(item.ascii).substr(4));
    } else {
      item.unicode.assign(item.ascii.begin(), item.ascii.end());
    }
    labels.push_back(std::move(item));
  }

  const bool bidi_domain =
      std::any_of(labels.begin(), labels.end(), [](const Mapped& m) { return has_rtl(m.unicode); });
  std::string out;
  for (const Mapped& label : labels) {
    if (bidi_domain && !passes_bidi_rule(label.unicode)) return std::nullopt;
    if (&label != &labels.front()) out += '.';
    out += label.ascii;
  }
  return out;
}

}  // namespace url::detail

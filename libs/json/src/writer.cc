/*
 * Builds JSON text by appending to one string. Every value and key passes through before_value,
 * which places commas and line breaks from two pieces of state: filled_, with one flag per open
 * container, and after_key_. Callers therefore supply no separators, but must call key before each
 * object member's value and close what they open. append_quoted and append_double do the
 * formatting and don't depend on a Writer.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/text.h"

namespace json {

namespace {

// The escape of each byte below 0x20, 0x22 and 0x5C; 0 for "unchanged".
constexpr char escape_of(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    default:
      return c < 0x20 ? 'u' : 0;
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  // run is the start of the bytes not copied yet. Unchanged stretches are appended in one go when
  // an escape or the end comes; bytes from 0x80 up pass through as they are.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    char e = escape_of(c);
    if (e == 0) continue;
    out.append(text.data() + run, i - run);
    out += '\\';
    out += e;
    if (e == 'u') {
      out += "00";
      platform::append_hex(out, std::span(&c, 1));
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Lays out the shortest round-trip digits the way the launcher's peers
// write floats: plain decimals while the decimal exponent allows, the
// exponent form (without '+' or leading zeros) outside.
void append_double(std::string& out, double value) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always suffice for a double
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // Zeroed only for the analyser, which cannot see that to_chars wrote a digit.
  char digits[32]{};
  int length = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[length++] = *p;
    ++p;
  }
  int exp10 = 0;
  // p stands on the 'e'. from_chars accepts a minus sign but not a plus, so the plus is stepped
  // over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
  // value = digits * 10^k, 10^(kk-1) <= value < 10^kk
  int kk = exp10 + 1;
  int k = kk - length;
  // Whole numbers: 1500 has digits 15, kk = 4 and k = 2, which gives 1500.0. The ".0" keeps it
  // recognisable as a float.
  if (0 <= k && kk <= 16) {
    out.append(digits, length);
    out.append(static_cast<std::size_t>(k), '0');
    // Zero ends up here as well, with the single digit 0 and k = 0, and becomes 0.0.
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // The point falls among the digits: 12.5 has digits 125 and kk = 2.
    out.append(digits, kk);
    out += '.';
    out.append(digits + kk, length - kk);
  } else if (-5 < kk && kk <= 0) {
    // Small fractions: 0.00012 has digits 12 and kk = -3, so three zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, length);
  } else {
    // Everything else: 1e16 has kk = 17 and is written as 1e16, and 0.000001 has kk = -5 and
    // becomes 1e-6.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits + 1, length - 1);
    }
    out += 'e';
    char e[16];
    auto r = std::to_chars(e, e + sizeof e, kk - 1);
    out.append(e, r.ptr);
  }
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(2 * filled_.size(), ' ');
}

void Writer::before_value() {
  // The key has already placed the comma and indentation, so its value follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  // The flag is false only for a container's first entry, which takes no comma.
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (style_ == Style::Pretty) newline_indent();
}

void Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  filled_.push_back(false);
}

void Writer::end_object() {
  bool had = !filled_.empty() && filled_.back();
  // Popped before the line break, so the closing bracket is indented like the line that opened it.
  // An empty object stays {} even in Pretty style, which is why had is saved first.
  if (!filled_.empty()) filled_.pop_back();
  if (style_ == Style::Pretty && had) newline_indent();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  filled_.push_back(false);
}

void Writer::end_array() {
  bool had = !filled_.empty() && filled_.back();
  if (!filled_.empty()) filled_.pop_back();
  if (style_ == Style::Pretty && had) newline_indent();
  out_ += ']';
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  // The longest 64-bit integers take 20 characters, sign included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void Writer::number(double value) {
  before_value();
  append_double(out_, value);
}

void Writer::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
}

void Writer::string_or_null(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void Writer::raw(std::string_view json_text) {
  before_value();
  // Copied without quoting or checking, so json_text has to be one complete JSON value already.
  out_ += json_text;
}

}  // namespace json

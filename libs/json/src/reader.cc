/*
 * Walks JSON text with one cursor that moves only forward, either decoding values or stepping over
 * them. Token steps skip white space, then hand over to the literal, string or number parser at
 * the byte it expects. Failures meet in one slot that keeps the first error; one raised without a
 * position waits there until an enclosing step supplies it. Strings with escapes are decoded into
 * a shared scratch buffer, which the next such string overwrites. A container is read as enter(),
 * eating its bracket, next_element() or next_key() until End, then finish_array() or
 * finish_object().
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "json/writer.h"
#include "platform/text.h"

namespace json {

namespace {

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Bytes that end a run of plain string content.
struct StringStops {
  // Indexed by unsigned byte value. The stops are all ASCII, so the bytes of a multi-byte UTF-8
  // sequence pass as plain content.
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStops kStringStops;

std::string describe(const Reader::Number& n) {
  switch (n.kind) {
    case Reader::Number::Kind::Unsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Reader::Number::Kind::Negative:
      return "integer `" + std::to_string(n.i) + "`";
    case Reader::Number::Kind::Float:
      break;
  }
  return "floating point `" + format_double(n.f) + "`";
}

// Before an item of a list or an object whose closing bracket is not next
// (`c`): eats the comma that must stand between items and leaves `c` on the
// byte after it. False, having failed, when the comma is missing (`missing`)
// or the input ends (`eof`). Inlined: it stands on the way to every item.
[[gnu::always_inline]] inline bool pass_separator(Reader& r, bool& first, int& c,
                                                  std::string_view missing, std::string_view eof) {
  // A comma before the first item is not eaten here: `[,1]` passes with `c` still the comma, and
  // the caller or the value reader then refuses it. After an eaten comma `c` may be a closing
  // bracket or -1, which the callers test themselves.
  if (c == ',' && !first) {
    r.eat();
    c = r.peek();
    return true;
  }
  if (c < 0) return r.fail_at_peek(eof);
  if (!first) return r.fail_at_peek(missing);
  first = false;
  return true;
}

}  // namespace

int Reader::peek() {
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    // The cast keeps bytes from 0x80 up positive; as a signed char, 0xFF would look like the -1
    // that means end of input.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// ---- Errors

bool Reader::fail(std::string message, std::size_t end_offset) {
  // Callers further out may fail again while unwinding; without this test their less precise
  // message would replace the cause.
  if (error_) return false;  // the first error stands
  Error e;
  e.message = std::move(message);
  std::string_view read = in_.substr(0, end_offset);
  std::size_t line_start = read.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += in_[i] == '\n';
  e.line = line;
  e.column = end_offset - line_start;
  error_ = std::move(e);
  error_positioned_ = true;
  return false;
}

bool Reader::fail_at_peek(std::string_view message) {
  // The offending byte is included in the column although it stays unread; at the end of the input
  // there is none to include.
  return fail(std::string(message), pos_ < in_.size() ? pos_ + 1 : in_.size());
}

bool Reader::fail_at_consumed(std::string_view message) {
  return fail(std::string(message), pos_);
}

bool Reader::fail_unpositioned(std::string message) {
  if (error_) return false;
  error_ = Error{std::move(message), 0, 0};
  error_positioned_ = false;
  return false;
}

bool Reader::fix_position() {
  // An error that already has a position keeps it, so calling this at each enclosing level leaves
  // the innermost position in place.
  if (error_ && !error_positioned_) {
    std::string message = std::move(error_->message);
    // The slot must be emptied first, because fail() ignores a new error while one is held.
    error_.reset();
    fail(std::move(message), pos_);
  }
  return false;
}

Error Reader::take_error() {
  // Covers an error that no enclosing container positioned: it gets the place where reading stands
  // now.
  fix_position();
  if (!error_) return Error{"no error", 0, 0};
  return std::move(*error_);
}

bool Reader::invalid_value(std::string_view what, std::string_view expected) {
  std::string m = "invalid value: ";
  m += what;
  m += ", expected ";
  m += expected;
  return fail_unpositioned(std::move(m));
}

bool Reader::invalid_type(std::string_view expected) {
  std::string what;
  // Looks at the current byte without skipping white space, so the caller must have called peek()
  // before.
  int c = peek_byte();
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      what = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      what = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      what = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string_view s;
      if (!parse_string_body(s, true)) return false;
      // The view may point into the scratch buffer; quoting it at once makes a copy that later
      // reads cannot change.
      what = "string " + debug_quoted(s);
      break;
    }
    case '[':
      what = "sequence";
      break;
    case '{':
      what = "map";
      break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
      Number n;
      if (!read_number(n)) return false;
      what = describe(n);
      break;
    }
  }
  std::string m = "invalid type: ";
  m += what;
  m += ", expected ";
  m += expected;
  return fail(std::move(m), pos_);
}

// ---- Literals and strings

bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a value");
    // The mismatching byte is consumed before the comparison, so it counts in the column: `nulx`
    // fails at column 4.
    if (in_[pos_++] != expected) return fail_at_consumed("expected ident");
  }
  return true;
}

bool Reader::decode_hex(std::uint32_t& out) {
  // The cursor is never past the end, so the subtraction cannot wrap. With fewer than four bytes
  // left the whole rest counts as read.
  if (in_.size() - pos_ < 4) {
    pos_ = in_.size();
    return fail_at_consumed("EOF while parsing a string");
  }
  std::uint32_t n = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int v = platform::hex_digit_value(in_[pos_ + k]);
    // A bad digit is only remembered, so that all four bytes are consumed and the error stands
    // after the complete group.
    if (v < 0) ok = false;
    n = (n << 4) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
  }
  pos_ += 4;
  if (!ok) return fail_at_consumed("invalid escape");
  out = n;
  return true;
}

bool Reader::parse_unicode_escape() {
  std::uint32_t n = 0;
  if (!decode_hex(n)) return false;
  // A trailing half with no leading half before it encodes no character and is refused.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_at_consumed("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    platform::append_utf8(scratch_, n);
    return true;
  }
  // A leading surrogate: its trailing half must follow at once.
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a string");
    if (in_[pos_++] != expected) return fail_at_consumed("unexpected end of hex escape");
  }
  std::uint32_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_at_consumed("lone leading surrogate in hex escape");
  platform::append_utf8(scratch_, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Called with the backslash already eaten. Appends the decoded character to the scratch buffer,
// which parse_string_body() has prepared.
bool Reader::parse_escape() {
  if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a string");
  char c = in_[pos_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      scratch_ += c;
      return true;
    case 'b':
      scratch_ += '\b';
      return true;
    case 'f':
      scratch_ += '\f';
      return true;
    case 'n':
      scratch_ += '\n';
      return true;
    case 'r':
      scratch_ += '\r';
      return true;
    case 't':
      scratch_ += '\t';
      return true;
    case 'u':
      return parse_unicode_escape();
    default:
      return fail_at_consumed("invalid escape");
  }
}

// After the opening quote. The result views the input when the string holds
// no escape, else the scratch buffer.
bool Reader::parse_string_body(std::string_view& out, bool check_utf8) {
  // Start of the plain run not yet copied; it moves behind each escape.
  std::size_t start = pos_;
  bool copied = false;
  for (;;) {
    while (pos_ < in_.size() && !kStringStops.stop[static_cast<unsigned char>(in_[pos_])]) ++pos_;
    if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a string");
    char c = in_[pos_];
    if (c == '"') {
      if (copied) {
        scratch_.append(in_.data() + start, pos_ - start);
        out = scratch_;
      } else {
        out = in_.substr(start, pos_ - start);
      }
      ++pos_;
      // Checked on the decoded text after the closing quote is eaten, so a bad sequence is
      // reported at the end of the string, not at the faulty byte.
      if (check_utf8 && !platform::is_valid_utf8(out))
        return fail_at_consumed("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        // Cleared at the first escape only: a string without escapes leaves the buffer, and views
        // into it, untouched.
        scratch_.clear();
        copied = true;
      }
      // Saves the run before the escape. For `ab\ncd` this appends "ab", parse_escape() adds the
      // line feed, and "cd" follows at the closing quote.
      scratch_.append(in_.data() + start, pos_ - start);
      ++pos_;
      if (!parse_escape()) return false;
      start = pos_;
      continue;
    }
    ++pos_;
    return fail_at_consumed("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// ---- Numbers

// The first byte is next: '-' not yet eaten when !positive is decided by
// the caller, who eats it.
bool Reader::parse_integer(bool positive, Number& out) {
  // For a negative number the sign is already eaten, so its text begins one byte back; the float
  // conversion needs that sign.
  std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a value");
  char c = in_[pos_++];
  std::uint64_t significand = 0;
  if (c == '0') {
    // A leading zero must stand alone: `01` is refused at the 1, while `0`, `0.5` and `0e1` go on.
    if (is_digit(peek_byte())) return fail_at_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek_byte())) {
      auto digit = static_cast<std::uint64_t>(in_[pos_] - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. The limit is
      // 18446744073709551615: after 1844674407370955161 a final digit 5 still fits, while 6 turns
      // the number into a float.
      if (significand >= kMax / 10 && (significand > kMax / 10 || digit > kMax % 10)) {
        // Too large for 64 bits: the rest is read as a float.
        while (is_digit(peek_byte())) ++pos_;
        return parse_float_tail(positive, start, significand != 0, out);
      }
      ++pos_;
      significand = significand * 10 + digit;
    }
  } else {
    return fail_at_consumed("invalid number");
  }
  int next = peek_byte();
  if (next == '.' || next == 'e' || next == 'E')
    return parse_float_tail(positive, start, significand != 0, out);
  if (positive) {
    out.kind = Number::Kind::Unsigned;
    out.u = significand;
    return true;
  }
  // 2^63 is the largest magnitude a negative 64-bit integer can have: -9223372036854775808 stays
  // an integer, -9223372036854775809 becomes a float.
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (significand == 0 || significand > kMinMagnitude) {
    // Minus zero and integers below the signed range are floats.
    out.kind = Number::Kind::Float;
    out.f = -static_cast<double>(significand);
    return true;
  }
  out.kind = Number::Kind::Negative;
  // The minimum is assigned directly because its magnitude does not fit a signed 64-bit integer
  // and so cannot be negated there.
  out.i = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(significand);
  return true;
}

// At '.', 'e', 'E' or the end of the integer digits of a number that is a
// float; start is where its text (sign included) began.
bool Reader::parse_float_tail(bool positive, std::size_t start, bool nonzero, Number& out) {
  if (peek_byte() == '.') {
    ++pos_;
    bool digit_seen = false;
    while (is_digit(peek_byte())) {
      // Leading zeros and the point do not matter here: `nonzero` tells whether any digit of the
      // significand differs from zero, which later separates a true zero from a value too small to
      // represent.
      nonzero = nonzero || in_[pos_] != '0';
      ++pos_;
      digit_seen = true;
    }
    // The grammar wants a digit after the point, so `1.` and `1.e5` are refused.
    if (!digit_seen) {
      if (pos_ < in_.size()) return fail_at_peek("invalid number");
      return fail_at_peek("EOF while parsing a value");
    }
  }
  std::int64_t exponent = 0;
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    ++pos_;
    bool positive_exp = true;
    if (peek_byte() == '+' || peek_byte() == '-') positive_exp = in_[pos_++] == '+';
    if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a value");
    char c = in_[pos_++];
    if (!is_digit(c)) return fail_at_consumed("invalid number");
    std::int32_t exp = c - '0';
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    while (is_digit(peek_byte())) {
      std::int32_t digit = in_[pos_++] - '0';
      // Guards the 32-bit accumulator: 2147483647 is accepted, while the last digit of 2147483648
      // comes here. `1e2147483648` is then out of range, but `0e2147483648` and `1e-2147483648`
      // read as zero.
      if (exp >= kMax / 10 && (exp > kMax / 10 || digit > kMax % 10)) {
        // An exponent beyond 32 bits: infinity is refused, anything that
        // tends to zero is zero.
        if (nonzero && positive_exp) return fail_at_consumed("number out of range");
        while (is_digit(peek_byte())) ++pos_;
        out.kind = Number::Kind::Float;
        out.f = positive ? 0.0 : -0.0;
        return true;
      }
      exp = exp * 10 + digit;
    }
    // Widened to 64 bits so that adding the digit position further down cannot overflow.
    exponent = positive_exp ? exp : -static_cast<std::int64_t>(exp);
  }
  out.kind = Number::Kind::Float;
  // A zero significand is zero whatever its exponent; the sign is kept, so `-0.0` reads as minus
  // zero.
  if (!nonzero) {
    out.f = positive ? 0.0 : -0.0;
    return true;
  }
  double value = 0;
  const char* first = in_.data() + start;
  const char* last = in_.data() + pos_;
  // Converts the exact text from the sign to the last digit, independent of the locale.
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves `value` unset, so the
  // two are told apart from the text itself.
  if (ec == std::errc::result_out_of_range) {
    // Tell an overflow from an underflow by the decimal exponent of the
    // first non-zero digit.
    std::int64_t lead = 0;
    std::size_t i = start + (positive ? 0 : 1);
    std::int64_t int_digits = 0;
    while (i < in_.size() && is_digit(in_[i]) && in_[i] == '0') ++i;
    while (i < in_.size() && is_digit(in_[i])) ++i, ++int_digits;
    if (int_digits > 0) {
      lead = int_digits - 1;
    } else if (i < in_.size() && in_[i] == '.') {
      ++i;
      std::int64_t zeros = 0;
      while (i < in_.size() && in_[i] == '0') ++i, ++zeros;
      lead = -(zeros + 1);
    }
    // For `1e400`, lead 0 plus 400 is positive: refused. For `0.001e-400`, two zeros after the
    // point give lead -3, the sum is -403, and the result is a signed zero.
    if (lead + exponent > 0) return fail_at_consumed("number out of range");
    out.f = positive ? 0.0 : -0.0;
    return true;
  }
  if (ec != std::errc() || !std::isfinite(value)) return fail_at_consumed("number out of range");
  out.f = value;
  return true;
}

bool Reader::read_number(Number& out) {
  if (peek_byte() == '-') {
    eat();
    return parse_integer(false, out);
  }
  return parse_integer(true, out);
}

// ---- Scalars

bool Reader::read_string_view(std::string_view& out, std::string_view expected) {
  int c = peek();
  if (c < 0) return fail_at_peek("EOF while parsing a value");
  if (c != '"') return invalid_type(expected);
  eat();
  return parse_string_body(out, true);
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  std::string_view view;
  if (!read_string_view(view, expected)) return false;
  // Copies at once, so the result outlives the scratch buffer; on failure `out` keeps its old
  // content.
  out.assign(view);
  return true;
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  int c = peek();
  if (c < 0) return fail_at_peek("EOF while parsing a value");
  if (c == 't') {
    eat();
    // Set before the rest of the word is checked, so `out` means something only when the call
    // returns true.
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    eat();
    out = false;
    return parse_ident("alse");
  }
  return invalid_type(expected);
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  int c = peek();
  if (c < 0) return fail_at_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  Number n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u <= max) {
        out = n.u;
        return true;
      }
      // The error is raised without a position and fixed right away, which puts it directly after
      // the number. With max 255, `300` is an invalid value: integer `300`.
      invalid_value(describe(n), expected);
      return fix_position();
    case Number::Kind::Negative:
      invalid_value(describe(n), expected);
      return fix_position();
    case Number::Kind::Float:
      break;
  }
  // Numbers with a fraction or exponent end here even when whole, such as `2.0`; so do minus zero
  // and integers beyond 64 bits, because parse_integer() makes them floats.
  return fail("invalid type: " + describe(n) + ", expected " + std::string(expected), pos_);
}

bool Reader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  int c = peek();
  if (c < 0) return fail_at_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  Number n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // Compares only with max, and the cast would turn a negative max into a huge one: the range
      // passed in must reach from zero or below to zero or above.
      if (n.u <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(n.u);
        return true;
      }
      invalid_value(describe(n), expected);
      return fix_position();
    case Number::Kind::Negative:
      if (n.i >= min && n.i <= max) {
        out = n.i;
        return true;
      }
      invalid_value(describe(n), expected);
      return fix_position();
    case Number::Kind::Float:
      break;
  }
  return fail("invalid type: " + describe(n) + ", expected " + std::string(expected), pos_);
}

bool Reader::read_double(double& out, std::string_view expected) {
  int c = peek();
  if (c < 0) return fail_at_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  Number n;
  if (!read_number(n)) return false;
  // Any number is accepted. Integers beyond 2^53 may be rounded to the nearest double.
  out = n.kind == Number::Kind::Unsigned   ? static_cast<double>(n.u)
        : n.kind == Number::Kind::Negative ? static_cast<double>(n.i)
                                           : n.f;
  return true;
}

bool Reader::read_null_if_next(bool& was_null) {
  was_null = false;
  // Anything else, the end of the input included, is a success with nothing but white space
  // consumed; the read that follows reports it.
  if (peek() != 'n') return true;
  eat();
  was_null = true;
  return parse_ident("ull");
}

bool Reader::read_scalar(Scalar& out) {
  int c = peek();
  if (c < 0) return fail_at_peek("EOF while parsing a value");
  switch (c) {
    case 'n':
      eat();
      // Only the member that belongs to `kind` is written; the others keep what an earlier call
      // left in them.
      out.kind = Scalar::Kind::Null;
      return parse_ident("ull");
    case 't':
      eat();
      out.kind = Scalar::Kind::Bool;
      out.boolean = true;
      return parse_ident("rue");
    case 'f':
      eat();
      out.kind = Scalar::Kind::Bool;
      out.boolean = false;
      return parse_ident("alse");
    case '"':
      eat();
      out.kind = Scalar::Kind::String;
      return parse_string_body(out.string, true);
    default:
      if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
      out.kind = Scalar::Kind::Number;
      return read_number(out.number);
  }
}

// ---- Containers

bool Reader::enter() {
  // Counts down before testing: starting from 128, the 127th open level leaves 1 and the 128th
  // reaches 0. Each success needs a matching leave(), or containers side by side would use up the
  // budget like nested ones.
  if (--depth_budget_ == 0) return fail_at_peek("recursion limit exceeded");
  return true;
}

// `first` belongs to the caller, starts as true for each array and must be passed unchanged from
// call to call. White space around the comma is skipped, so on Item the cursor is on the element
// itself.
Reader::Step Reader::next_element(bool& first) {
  int c = peek();
  if (c == ']') return Step::End;
  if (!pass_separator(*this, first, c, "expected `,` or `]`", "EOF while parsing a list")) {
    return Step::Failed;
  }
  // Reached only after a comma, because a bracket at the start has already returned End: `[1,]`
  // fails at the bracket.
  if (c == ']') {
    fail_at_peek("trailing comma");
    return Step::Failed;
  }
  if (c < 0) {
    fail_at_peek("EOF while parsing a value");
    return Step::Failed;
  }
  return Step::Item;
}

Reader::Step Reader::next_key(bool& first, std::string_view& key) {
  int c = peek();
  if (c == '}') return Step::End;
  if (!pass_separator(*this, first, c, "expected `,` or `}`", "EOF while parsing an object")) {
    return Step::Failed;
  }
  if (c == '"') {
    eat();
    // The key is decoded before it is handed out, so a key spelled with escapes compares equal to
    // its plain form.
    return parse_string_body(key, true) ? Step::Item : Step::Failed;
  }
  if (c == '}')
    fail_at_peek("trailing comma");
  else if (c < 0)
    fail_at_peek("EOF while parsing a value");
  else
    fail_at_peek("key must be a string");
  return Step::Failed;
}

bool Reader::object_colon() {
  int c = peek();
  if (c == ':') {
    eat();
    return true;
  }
  if (c >= 0) return fail_at_peek("expected `:`");
  return fail_at_peek("EOF while parsing an object");
}

bool Reader::end_array() {
  int c = peek();
  if (c == ']') {
    eat();
    return true;
  }
  // Eats the comma to see what follows: `,]` is a trailing comma, anything else means more
  // elements than the caller wanted.
  if (c == ',') {
    eat();
    if (peek() == ']') return fail_at_peek("trailing comma");
    return fail_at_peek("trailing characters");
  }
  if (c >= 0) return fail_at_peek("trailing characters");
  return fail_at_peek("EOF while parsing a list");
}

bool Reader::end_object() {
  int c = peek();
  if (c == '}') {
    eat();
    return true;
  }
  // Unlike the array step, the comma is not eaten, so the column points at the comma itself.
  if (c == ',') return fail_at_peek("trailing comma");
  if (c >= 0) return fail_at_peek("trailing characters");
  return fail_at_peek("EOF while parsing an object");
}

void Reader::end_array_after_failure() {
  int c = peek();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    // Called only to skip the white space after the comma, since that moves the position a pending
    // error will get.
    peek();
  }
}

void Reader::end_object_after_failure() {
  if (peek() == '}') eat();
}

bool Reader::finish_array(bool contents_read) {
  leave();
  if (contents_read) return end_array();
  end_array_after_failure();
  return fix_position();
}

bool Reader::finish_object(bool contents_read) {
  leave();
  if (contents_read) return end_object();
  // Closes before fixing the position, so the bracket is counted: a missing field found at the end
  // of `{"a":1}` is reported at column 7. An error that already had a position is not moved.
  end_object_after_failure();
  return fix_position();
}

bool Reader::end_of_input() {
  if (peek() >= 0) return fail_at_peek("trailing characters");
  return true;
}

// ---- Skipping

// Numbers that are skipped are only checked for their grammar; their size
// does not matter.
bool Reader::ignore_number() {
  if (peek_byte() == '-') ++pos_;
  // The end of the input stands in as byte 0, which is no digit and so gives "invalid number". No
  // value is computed: `1e999` is skipped without complaint, although read_number() refuses it.
  int c = pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_++]) : 0;
  if (c == '0') {
    if (is_digit(peek_byte())) return fail_at_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_byte())) ++pos_;
  } else {
    return fail_at_consumed("invalid number");
  }
  if (peek_byte() == '.') {
    ++pos_;
    bool digit_seen = false;
    while (is_digit(peek_byte())) ++pos_, digit_seen = true;
    if (!digit_seen) return fail_at_peek("invalid number");
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    ++pos_;
    if (peek_byte() == '+' || peek_byte() == '-') ++pos_;
    int d = pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_++]) : 0;
    if (!is_digit(d)) return fail_at_consumed("invalid number");
    while (is_digit(peek_byte())) ++pos_;
  }
  return true;
}

// After the opening quote of a string that is skipped: escapes are checked
// for their form only.
bool Reader::ignore_string() {
  for (;;) {
    while (pos_ < in_.size() && !kStringStops.stop[static_cast<unsigned char>(in_[pos_])]) ++pos_;
    if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a string");
    char c = in_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= in_.size()) return fail_at_consumed("EOF while parsing a string");
      char e = in_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u': {
          std::uint32_t ignored = 0;
          if (!decode_hex(ignored)) return false;
          break;
        }
        default:
          return fail_at_consumed("invalid escape");
      }
      continue;
    }
    ++pos_;
    return fail_at_consumed("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::skip_string(bool check_utf8) {
  // The plain path decodes nothing and leaves the scratch buffer alone, so a key view from
  // next_key() survives it. The checked path may overwrite that buffer.
  if (!check_utf8) return ignore_string();
  std::string_view ignored;
  return parse_string_body(ignored, true);
}

// One value, walked with an explicit stack of the open brackets so that no
// depth of nesting can exhaust the call stack.
bool Reader::skip_value(bool check_utf8) {
  // A member rather than a local, so its memory is reused from one skipped value to the next. It
  // holds one `[` or `{` per open container.
  std::string& stack = skip_stack_;
  stack.clear();
  for (;;) {
    // A value.
    int c = peek();
    if (c < 0) return fail_at_peek("EOF while parsing a value");
    bool opened = false;
    switch (c) {
      case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        eat();
        if (!skip_string(check_utf8)) return false;
        break;
      case '[':
      case '{':
        eat();
        stack += static_cast<char>(c);
        opened = true;
        break;
      default:
        if (c != '-' && !is_digit(c)) return fail_at_peek("expected value");
        if (!ignore_number()) return false;
        break;
    }
    // What follows it: a comma, closing brackets, or the end of the value.
    bool accept_comma = !opened;
    // A scalar at the top returns before the next peek(), so white space behind it stays unread
    // and raw_value() ends exactly at the value.
    if (stack.empty()) return true;
    // Runs once per closing bracket: for `[[1]]` the 1 is followed by two rounds that each pop a
    // bracket, and the second empties the stack.
    for (;;) {
      char frame = stack.back();
      int d = peek();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        stack.pop_back();
        if (stack.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (d >= 0) {
        if (accept_comma)
          return fail_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        // The container was just opened and holds something: leaves this loop to read its first
        // key or element. A stray comma, as in `[,1]`, is refused there.
        break;
      }
      return fail_at_peek(frame == '[' ? "EOF while parsing a list"
                                       : "EOF while parsing an object");
    }
    // Inside an object the key and colon are consumed here, so the next round of the outer loop
    // starts on the member's value, just as it does for an array element.
    if (stack.back() == '{') {
      int k = peek();
      if (k == '"') {
        eat();
      } else if (k >= 0) {
        return fail_at_peek("key must be a string");
      } else {
        return fail_at_peek("EOF while parsing an object");
      }
      if (!skip_string(check_utf8)) return false;
      int colon = peek();
      if (colon == ':') {
        eat();
      } else if (colon >= 0) {
        return fail_at_peek("expected `:`");
      } else {
        return fail_at_peek("EOF while parsing an object");
      }
    }
  }
}

bool Reader::raw_value(std::string_view& out) {
  // Moves past leading white space before the start is noted. The result views the input, not the
  // scratch buffer, so reading further strings does not change it.
  peek();
  std::size_t start = pos_;
  if (!skip_value(true)) return false;
  out = in_.substr(start, pos_ - start);
  return true;
}

}  // namespace json

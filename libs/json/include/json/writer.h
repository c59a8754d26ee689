#pragma once

// Writing JSON text.
//
// Compact output has no white space at all. Pretty output puts every member
// and element on its own line, indented by two spaces per level, with ": "
// after each key and no line feed after the last closing bracket; empty
// arrays and objects stay "[]" and "{}".
//
// Strings: the quotation mark and the backslash get a backslash, the control
// bytes 0x08, 0x09, 0x0A, 0x0C and 0x0D are written \b \t \n \f \r, every
// other byte below 0x20 as \u00 with two lower-case hex digits, and every
// other byte (0x7F and all of UTF-8 included) unchanged. The caller hands in
// valid UTF-8.
//
// Floating-point numbers: the shortest decimal text that reads back to the
// same double, always with a fraction or an exponent (0 is "0.0", 1 is
// "1.0", 1.5e-6 stays "1.5e-6"; plain decimals from 1e-5 up to below 1e16,
// exponent form outside). A value that is not finite is written as null.
// Nothing here depends on the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json {

enum class Style { Compact, Pretty };

// Appends the text of a double as described above.
void append_double(std::string& out, double value);
std::string format_double(double value);

// Appends a string with its quotation marks and escapes.
void append_quoted(std::string& out, std::string_view text);

// A push writer. Call the members in document order; a key is given before
// each member value of an object. The writer does not check the order of
// calls beyond what it needs for commas and indentation.
class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void number(double value);  // non-finite: null
  void string(std::string_view text);
  // Payload fields that may be absent are written as null, never left out.
  void string_or_null(const std::optional<std::string>& text);
  // A value already in JSON form, copied unchanged.
  void raw(std::string_view json_text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  Style style_;
  std::string out_;
  // One entry per open container: true once it holds a member or element.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace json

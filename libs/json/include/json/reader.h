#pragma once

// The reading machine under every JSON reader of the launcher: one pass over
// raw bytes, never past their end, no recursion of its own.
//
// Codecs (json/codec.h) drive it one value at a time. Every step returns
// true on success; on failure it returns false and the reader holds the
// error, after which nothing else may be read. Some errors are born without a
// position (a missing field is only known once the object is closed); the
// codec that read the enclosing value gives them one with fix_position(),
// which is what makes the column of such an error point where the whole
// value ended.
//
// Nesting: every array or object that is read (not skipped) takes one unit
// of a budget of 128 and gives it back when closed; the 128th open level is
// refused with "recursion limit exceeded". Skipped values cost nothing: they
// are walked with an explicit stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"

namespace json {

class Reader {
 public:
  explicit Reader(std::string_view input) : in_(input) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // ---- Tokens
  // Skips white space; the next byte, or -1 at the end of the input.
  int peek();
  // Consumes the byte that peek() returned.
  void eat() { ++pos_; }
  std::size_t offset() const { return pos_; }
  std::string_view input() const { return in_; }

  // ---- Errors
  bool failed() const { return error_.has_value(); }
  // The error with its position; only after a failure.
  Error take_error();
  // Fails with the position of the next byte included (where reading stopped
  // on a byte it did not take).
  bool fail_at_peek(std::string_view message);
  // Fails with the position of the bytes consumed so far.
  bool fail_at_consumed(std::string_view message);
  // Fails without a position; a later fix_position() gives it one.
  bool fail_unpositioned(std::string message);
  // Gives a pending error without position the position consumed so far.
  // Returns false (there is always an error when this is called on failure).
  bool fix_position();
  // "invalid type: {what is there}, expected {expected}", at the position
  // consumed after it. Reads a scalar that is there to name it (and reports
  // its own faults instead, if any); an array or object is named without
  // being read, so the position stays before its bracket.
  bool invalid_type(std::string_view expected);
  // "invalid value: {what}, expected {expected}", without position.
  bool invalid_value(std::string_view what, std::string_view expected);

  // ---- Containers
  // Before eating '[' or '{': takes one unit of the nesting budget.
  bool enter();
  void leave() { ++depth_budget_; }

  enum class Step { Item, End, Failed };
  // Inside an array after '[': positions on the next element (Item), or on
  // the closing ']' which it does not eat (End).
  Step next_element(bool& first);
  // Inside an object after '{': reads the next key (decoded; valid until the
  // next string is read) and stops before the colon (Item), or stops on the
  // closing '}' without eating it (End).
  Step next_key(bool& first, std::string_view& key);
  // Between a key and its value.
  bool object_colon();
  // After the last element or member: eats the closing bracket, or fails
  // with what is there instead ("trailing characters", "trailing comma").
  bool end_array();
  bool end_object();
  // What the same step does when the contents already failed: white space
  // and the closing bracket, when it is next, count as read.
  void end_array_after_failure();
  void end_object_after_failure();
  // After the contents, read or failed: gives back the unit of the nesting
  // budget and closes the container the way the two steps above do, a
  // failure with the pending error's position.
  bool finish_array(bool contents_read);
  bool finish_object(bool contents_read);

  // After the top value: nothing but white space may follow.
  bool end_of_input();

  // ---- Scalars. Each reads one value of its kind, or fails with what the
  // value is instead ("invalid type: ..., expected {expected}").
  bool read_string(std::string& out, std::string_view expected = "a string");
  // The same without copying when the string holds no escape; the view lives
  // until the next string is read.
  bool read_string_view(std::string_view& out, std::string_view expected = "a string");
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  // An integer in [0, max]; a negative integer or one above max is an
  // invalid value, a number with a fraction or exponent an invalid type.
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view expected);
  bool read_double(double& out, std::string_view expected = "f64");
  // Consumes null when it is the next value; tells whether it was.
  bool read_null_if_next(bool& was_null);

  // A number as the grammar reads it: an unsigned or a negative integer when
  // it has no fraction or exponent and fits, else a double.
  struct Number {
    enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  // Expects the first byte of a number ('-' or a digit) to be next.
  bool read_number(Number& out);

  // A null, boolean, number or string; anything else gives "expected value".
  struct Scalar {
    enum class Kind { Null, Bool, Number, String } kind = Kind::Null;
    bool boolean = false;
    Number number;
    std::string_view string;  // valid until the next string is read
  };
  bool read_scalar(Scalar& out);

  // Skips one value whole, checking its syntax. Strings skipped this way are
  // not checked for UTF-8 unless check_utf8 is set.
  bool skip_value(bool check_utf8 = false);
  // The exact bytes of the next value (white space before it excluded),
  // checked as by skip_value with UTF-8 checked.
  bool raw_value(std::string_view& out);

 private:
  int peek_byte() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1; }
  bool fail(std::string message, std::size_t end_offset);
  bool parse_ident(std::string_view rest);
  bool parse_string_body(std::string_view& out, bool check_utf8);
  bool parse_escape();
  bool parse_unicode_escape();
  bool decode_hex(std::uint32_t& out);
  bool parse_integer(bool positive, Number& out);
  bool parse_float_tail(bool positive, std::size_t start, bool nonzero, Number& out);
  bool ignore_number();
  bool ignore_string();
  bool skip_string(bool check_utf8);

  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_budget_ = 128;
  std::string scratch_;
  std::string skip_stack_;
  std::optional<Error> error_;
  bool error_positioned_ = false;
};

// The debug form of a text as the reader's messages quote it: between double
// quotes, with \" \\ \t \r \n \0 and \u{..} for other control and invisible
// characters.
std::string debug_quoted(std::string_view text);

}  // namespace json

#pragma once

// How each C++ type is read from and written to JSON, and the two entry
// points json::read<T> and json::write.
//
//   std::string                 a string                     ("a string")
//   bool                        true or false                ("a boolean")
//   unsigned / signed integers  an integer within the type's width and sign
//                               ("u8" ... "u64", "i8" ... "i64")
//   double                      any number                   ("f64")
//   std::optional<X>            null or X; an absent member reads as none
//   std::vector<X>              an array of X                ("a sequence")
//   std::map<std::string, X>    an object; a repeated key keeps its last value
//                               ("a map")
//   json::Raw                   any value, kept as its exact bytes
//   json::Value                 any value as a tree (json/value.h)
//   a declared record           an object, or the array of its fields
//                               (json/record.h)
//
// Codec<T>::read returns false with the reader holding the error;
// Codec<T>::write never fails.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/writer.h"

namespace json {

// Any JSON value, held as the exact bytes it was read from (white space
// inside it included). Written back unchanged.
struct Raw {
  std::string text;
  bool operator==(const Raw&) const = default;
};

template <typename T, typename Enable = void>
struct Codec;  // not a type this library knows how to read

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {
template <typename I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_unsigned_v<I>) {
    if constexpr (sizeof(I) == 1) return "u8";
    if constexpr (sizeof(I) == 2) return "u16";
    if constexpr (sizeof(I) == 4) return "u32";
    if constexpr (sizeof(I) == 8) return "u64";
  } else {
    if constexpr (sizeof(I) == 1) return "i8";
    if constexpr (sizeof(I) == 2) return "i16";
    if constexpr (sizeof(I) == 4) return "i32";
    if constexpr (sizeof(I) == 8) return "i64";
  }
}
template <typename I>
constexpr bool is_plain_integer_v =
    std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
    !std::is_same_v<I, char8_t> && !std::is_same_v<I, char16_t> && !std::is_same_v<I, char32_t> &&
    !std::is_same_v<I, wchar_t>;
}  // namespace detail

template <typename I>
struct Codec<I, std::enable_if_t<detail::is_plain_integer_v<I>>> {
  static bool read(Reader& r, I& out) {
    if constexpr (std::is_unsigned_v<I>) {
      std::uint64_t v = 0;
      if (!r.read_unsigned(v, std::numeric_limits<I>::max(), detail::integer_name<I>()))
        return false;
      out = static_cast<I>(v);
    } else {
      std::int64_t v = 0;
      if (!r.read_signed(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                         detail::integer_name<I>()))
        return false;
      out = static_cast<I>(v);
    }
    return true;
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_unsigned_v<I>)
      w.unsigned_integer(v);
    else
      w.signed_integer(v);
  }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) { return r.read_double(out); }
  static void write(Writer& w, double v) { w.number(v); }
};

template <typename X>
struct Codec<std::optional<X>> {
  static bool read(Reader& r, std::optional<X>& out) {
    bool was_null = false;
    if (!r.read_null_if_next(was_null)) return false;
    if (was_null) {
      out.reset();
      return true;
    }
    X value{};
    if (!Codec<X>::read(r, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(Writer& w, const std::optional<X>& v) {
    if (v)
      Codec<X>::write(w, *v);
    else
      w.null();
  }
};

// Reads an array ("a sequence"), each element by `element(r)`, which
// returns false with the reader holding the error: for containers of
// their own, read as std::vector is.
template <typename Element>
bool read_sequence(Reader& r, Element&& element) {
  int c = r.peek();
  if (c < 0) return r.fail_at_peek("EOF while parsing a value");
  if (c != '[') return r.invalid_type("a sequence");
  if (!r.enter()) return false;
  r.eat();
  bool first = true;
  bool ok = true;
  for (;;) {
    Reader::Step step = r.next_element(first);
    if (step == Reader::Step::End) break;
    if (step == Reader::Step::Failed || !element(r)) {
      ok = false;
      break;
    }
  }
  return r.finish_array(ok);
}

template <typename X>
struct Codec<std::vector<X>> {
  static bool read(Reader& r, std::vector<X>& out) {
    out.clear();
    return read_sequence(r, [&](Reader& in) {
      X item{};
      if (!Codec<X>::read(in, item)) return false;
      out.push_back(std::move(item));
      return true;
    });
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const X& item : v) Codec<X>::write(w, item);
    w.end_array();
  }
};

template <typename X>
struct Codec<std::map<std::string, X>> {
  static bool read(Reader& r, std::map<std::string, X>& out) {
    out.clear();
    int c = r.peek();
    if (c < 0) return r.fail_at_peek("EOF while parsing a value");
    if (c != '{') return r.invalid_type("a map");
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    bool ok = true;
    for (;;) {
      std::string_view key_view;
      Reader::Step step = r.next_key(first, key_view);
      if (step == Reader::Step::End) break;
      if (step == Reader::Step::Failed) {
        ok = false;
        break;
      }
      std::string key(key_view);
      X item{};
      if (!r.object_colon() || !Codec<X>::read(r, item)) {
        ok = false;
        break;
      }
      out.insert_or_assign(std::move(key), std::move(item));
    }
    return r.finish_object(ok);
  }
  static void write(Writer& w, const std::map<std::string, X>& v) {
    w.begin_object();
    for (const auto& [key, item] : v) {
      w.key(key);
      Codec<X>::write(w, item);
    }
    w.end_object();
  }
};

template <>
struct Codec<Raw> {
  static bool read(Reader& r, Raw& out) {
    std::string_view text;
    if (!r.raw_value(text)) return false;
    out.text.assign(text);
    return true;
  }
  static void write(Writer& w, const Raw& v) { w.raw(v.text); }
};

// Reads one whole JSON text as a T: the value, then nothing but white space.
template <typename T>
Result<T> read(std::string_view text) {
  Reader r(text);
  T out{};
  if (!Codec<T>::read(r, out) || !r.end_of_input()) {
    r.fix_position();
    return base::fail(r.take_error());
  }
  return out;
}

// Writes a value into an open writer (as a member value, an element, or the
// whole text).
template <typename T>
void write(Writer& w, const T& value) {
  Codec<T>::write(w, value);
}

// One member of an open object: its key, then its value.
template <typename T>
void write_member(Writer& w, std::string_view key, const T& value) {
  w.key(key);
  Codec<T>::write(w, value);
}

template <typename T>
std::string write(const T& value, Style style = Style::Compact) {
  Writer w(style);
  Codec<T>::write(w, value);
  return w.take();
}

}  // namespace json

#pragma once

// Declared records: a C++ struct read from and written to a JSON object by a
// list of its fields.
//
//   struct FileEntry { std::string path; std::uint64_t size = 0; std::string sha256; };
//
//   // Found by argument-dependent lookup: declare it beside the struct.
//   inline const json::Record<FileEntry>& json_record(json::For<FileEntry>) {
//     static const auto record = json::Record<FileEntry>("FileEntry")
//                                    .field("path", &FileEntry::path)
//                                    .field("size", &FileEntry::size)
//                                    .field("sha256", &FileEntry::sha256);
//     return record;
//   }
//
//   // Or, for a struct that lists its fields once (base/fields.h), from
//   // that list: json::listed_record<FileEntry>("FileEntry").
//
//   json::Result<FileEntry> entry = json::read<FileEntry>(bytes);
//   std::string text = json::write(*entry);  // {"path":"..","size":..,"sha256":".."}
//
// Reading, object form: keys are compared byte for byte (escapes decoded)
// with the field names. A key that is not a field gives "unknown field `{}`,
// expected one of `a`, `b`, ..." (or is skipped with its value, for a record
// made with Unknown::Skip); a field given twice gives "duplicate field `{}`"
// (also when its first value was null); once the object is closed the first
// field missing in declaration order gives "missing field `{}`". A missing
// std::optional field reads as none; a field declared Missing::UseDefault
// keeps the value the struct is constructed with.
//
// Array form (unless refused with array_form(false)): the values of the
// fields in declaration order. Too few give "invalid length {}, expected
// struct {} with {} elements" unless the missing ones are all
// Missing::UseDefault; too many give "trailing characters".
//
// Any other value gives "invalid type: {}, expected struct {}".
//
// Writing: always the object form, every field in declaration order, an
// absent optional as null.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fields.h"
#include "json/codec.h"

namespace json {

template <typename T>
struct For {};

enum class Unknown {
  Refuse,  // "unknown field `{}`, expected ..."
  Skip,    // the member is skipped whole, whatever its value
};

enum class Missing {
  Refuse,      // required (std::optional members: absent reads as none)
  UseDefault,  // absent, or missing at the end of the array form: unchanged
};

namespace detail {

struct FieldInfo {
  std::string name;
  bool optional = false;   // a std::optional member
  bool defaulted = false;  // Missing::UseDefault
  std::function<bool(Reader&, void*)> read;
  std::function<void(Writer&, const void*)> write;
  std::function<void(void*)> reset;  // an absent optional field: none
};

struct RecordInfo {
  std::string name;  // "Manifest": messages say "struct Manifest"
  Unknown unknown = Unknown::Refuse;
  bool array_form = true;
  std::vector<FieldInfo> fields;  // at most 256
};

bool read_record(Reader& r, const RecordInfo& info, void* object);
void write_record(Writer& w, const RecordInfo& info, const void* object);

template <typename M>
struct is_optional : std::false_type {};
template <typename X>
struct is_optional<std::optional<X>> : std::true_type {};

}  // namespace detail

template <typename T>
class Record {
 public:
  explicit Record(std::string name, Unknown unknown = Unknown::Refuse) {
    info_.name = std::move(name);
    info_.unknown = unknown;
  }

  template <typename M>
  Record& field(std::string name, M T::*member, Missing missing = Missing::Refuse) & {
    detail::FieldInfo f;
    f.name = std::move(name);
    f.optional = detail::is_optional<M>::value;
    f.defaulted = missing == Missing::UseDefault;
    f.read = [member](Reader& r, void* object) {
      return Codec<M>::read(r, static_cast<T*>(object)->*member);
    };
    f.write = [member](Writer& w, const void* object) {
      Codec<M>::write(w, static_cast<const T*>(object)->*member);
    };
    if constexpr (detail::is_optional<M>::value)
      f.reset = [member](void* object) { (static_cast<T*>(object)->*member).reset(); };
    else
      f.reset = [](void*) {};
    info_.fields.push_back(std::move(f));
    return *this;
  }
  template <typename M>
  Record&& field(std::string name, M T::*member, Missing missing = Missing::Refuse) && {
    field(std::move(name), member, missing);
    return std::move(*this);
  }

  // Whether a JSON array of the field values is read as the record.
  Record& array_form(bool allowed) & {
    info_.array_form = allowed;
    return *this;
  }
  Record&& array_form(bool allowed) && {
    info_.array_form = allowed;
    return std::move(*this);
  }

  const detail::RecordInfo& info() const { return info_; }

 private:
  detail::RecordInfo info_;
};

// The record of a struct that lists its fields (base/fields.h), under the
// names of its list, in the list's order.
template <base::FieldRecord T>
Record<T> listed_record(std::string name, Unknown unknown = Unknown::Refuse) {
  Record<T> record(std::move(name), unknown);
  std::apply([&](const auto&... each) { (record.field(std::string(each.name), each.member), ...); },
             base::field_list<T>());
  return record;
}

namespace detail {
template <typename T, typename = void>
struct has_record : std::false_type {};
template <typename T>
struct has_record<T, std::void_t<decltype(json_record(For<T>{}))>> : std::true_type {};
}  // namespace detail

template <typename T>
struct Codec<T, std::enable_if_t<detail::has_record<T>::value>> {
  static bool read(Reader& r, T& out) {
    return detail::read_record(r, json_record(For<T>{}).info(), &out);
  }
  static void write(Writer& w, const T& v) {
    detail::write_record(w, json_record(For<T>{}).info(), &v);
  }
};

// Reads one whole JSON text with a record that is not the type's own (such
// as a lenient view of the same struct).
template <typename T>
Result<T> read(std::string_view text, const Record<T>& record) {
  Reader r(text);
  T out{};
  if (!detail::read_record(r, record.info(), &out) || !r.end_of_input()) {
    r.fix_position();
    return base::fail(r.take_error());
  }
  return out;
}

template <typename T>
std::string write(const T& value, const Record<T>& record, Style style = Style::Compact) {
  Writer w(style);
  detail::write_record(w, record.info(), &value);
  return w.take();
}

}  // namespace json

/*
 * Reads and writes a C++ record through a RecordInfo table, in which each FieldInfo brings a name,
 * flags and the functions that read or write that field inside an untyped object. read_record
 * looks at the first character and picks the object form, or the array form where the record
 * allows it; both hand each value to the field's own read. Failures travel up as false.
 * write_record goes the other way and writes the object form only.
 */
#include "json/record.h"

#include <bitset>
#include <cassert>
#include <string>

namespace json::detail {

namespace {

// Size of the bitset in read_object_form, and so the most fields a record may have.
constexpr std::size_t kMaxFields = 256;

std::string expected_fields(const RecordInfo& info) {
  const auto& f = info.fields;
  if (f.empty()) return "there are no fields";
  if (f.size() == 1) return "expected `" + f[0].name + "`";
  if (f.size() == 2) return "expected `" + f[0].name + "` or `" + f[1].name + "`";
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += f[i].name;
    out += '`';
  }
  return out;
}

std::string struct_with_elements(const RecordInfo& info) {
  std::size_t n = info.fields.size();
  return "struct " + info.name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Records are mostly written in declaration order: look after the last
// match first.
std::size_t find_field(const RecordInfo& info, std::string_view key, std::size_t hint) {
  std::size_t n = info.fields.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Wraps round without a modulo. With n = 3 and hint = 3, as left by a match on the last field,
    // k = 0 gives index 0.
    std::size_t i = hint + k < n ? hint + k : hint + k - n;
    if (info.fields[i].name == key) return i;
  }
  return n;
}

bool read_object_form(Reader& r, const RecordInfo& info, void* object) {
  std::bitset<kMaxFields> seen;
  bool first = true;
  std::size_t hint = 0;
  for (;;) {
    std::string_view key;
    Reader::Step step = r.next_key(first, key);
    if (step == Reader::Step::End) break;
    if (step == Reader::Step::Failed) return false;
    std::size_t i = find_field(info, key, hint);
    if (i == info.fields.size()) {
      if (info.unknown == Unknown::Refuse)
        return r.fail_unpositioned("unknown field `" + std::string(key) + "`, " +
                                   expected_fields(info));
      // A skipped key leaves hint alone, so the search for the next one still starts after the
      // last known field.
      if (!r.object_colon() || !r.skip_value()) return false;
      continue;
    }
    const FieldInfo& field = info.fields[i];
    // Tested before the value is read, so a repeated key can't overwrite the field.
    if (seen[i]) return r.fail_unpositioned("duplicate field `" + field.name + "`");
    seen[i] = true;
    hint = i + 1;
    if (!r.object_colon() || !field.read(r, object)) return false;
  }
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const FieldInfo& field = info.fields[i];
    // A defaulted field keeps what the object already holds, even if it is optional too. An
    // optional one is reset, and any other absent field is an error.
    if (seen[i] || field.defaulted) continue;
    if (!field.optional) return r.fail_unpositioned("missing field `" + field.name + "`");
    field.reset(object);
  }
  return true;
}

bool read_array_form(Reader& r, const RecordInfo& info, void* object) {
  bool first = true;
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const FieldInfo& field = info.fields[i];
    Reader::Step step = r.next_element(first);
    if (step == Reader::Step::Failed) return false;
    if (step == Reader::Step::End) {
      // The optional flag doesn't count here. With three fields, none defaulted, [1,2] fails at i
      // = 2 with "invalid length 2".
      if (field.defaulted) continue;
      return r.fail_unpositioned("invalid length " + std::to_string(i) + ", expected " +
                                 struct_with_elements(info));
    }
    if (!field.read(r, object)) return false;
  }
  return true;
}

}  // namespace

bool read_record(Reader& r, const RecordInfo& info, void* object) {
  assert(info.fields.size() <= kMaxFields);
  int c = r.peek();
  if (c < 0) return r.fail_at_peek("EOF while parsing a value");
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    return r.finish_object(read_object_form(r, info, object));
  }
  if (c == '[' && info.array_form) {
    if (!r.enter()) return false;
    r.eat();
    return r.finish_array(read_array_form(r, info, object));
  }
  return r.invalid_type("struct " + info.name);
}

void write_record(Writer& w, const RecordInfo& info, const void* object) {
  w.begin_object();
  for (const FieldInfo& field : info.fields) {
    w.key(field.name);
    field.write(w, object);
  }
  w.end_object();
}

}  // namespace json::detail

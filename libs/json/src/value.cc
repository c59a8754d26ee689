/*
 * Turns JSON text into a Value tree and writes trees back out. parse sets up a Reader and calls
 * read_value, which descends through read_any; arrays and objects call read_any again for their
 * members, so nesting becomes recursion. Failures come back as false while the Reader holds the
 * error, which parse takes out at the end. Writing is one recursive walk shared by Value and
 * nlohmann::json, and sorted_copy converts the first into the second.
 */
#include "json/value.h"

#include <unordered_map>
#include <utility>

namespace json {

namespace {

Value scalar_value(const Reader::Scalar& s) {
  switch (s.kind) {
    case Reader::Scalar::Kind::Null:
      return Value(nullptr);
    case Reader::Scalar::Kind::Bool:
      return Value(s.boolean);
    case Reader::Scalar::Kind::String:
      return Value(std::string(s.string));
    case Reader::Scalar::Kind::Number:
      break;
  }
  // Integers stay apart from floats so that write_tree can later print them through the integer
  // calls, without a decimal point.
  switch (s.number.kind) {
    case Reader::Number::Kind::Unsigned:
      return Value(s.number.u);
    case Reader::Number::Kind::Negative:
      return Value(s.number.i);
    case Reader::Number::Kind::Float:
      break;
  }
  return Value(s.number.f);
}

// ordered_json looks keys up by a linear scan; a side index keeps objects
// with many members linear to read.
class KeyIndex {
 public:
  // The index of key among the members so far, or -1.
  long find(const Value::object_t& members, std::string_view key) {
    // Small objects never build the map. The ninth key is still searched for linearly, since only
    // eight members exist by then.
    if (members.size() <= kLinear) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if ((members.begin() + static_cast<long>(i))->first == key) return static_cast<long>(i);
      return -1;
    }
    // Built once, on the first search among more than eight members: the tenth key finds nine
    // members and indexes them all. Positions stay valid because read_object only appends and
    // never removes.
    if (index_.empty())
      for (std::size_t i = 0; i < members.size(); ++i)
        index_.emplace((members.begin() + static_cast<long>(i))->first, i);
    auto it = index_.find(std::string(key));
    return it == index_.end() ? -1 : static_cast<long>(it->second);
  }
  void added(const Value::object_t& members) {
    // An empty map means that it hasn't been built yet, and find will then pick up this member
    // along with the rest. Once it exists, each append has to be reported here or find would miss
    // that key.
    if (!index_.empty()) index_.emplace(members.back().first, members.size() - 1);
  }

 private:
  static constexpr std::size_t kLinear = 8;
  std::unordered_map<std::string, std::size_t> index_;
};

bool read_object(Reader& r, Value& out, DuplicateKeys duplicates);
bool read_array(Reader& r, Value& out, DuplicateKeys duplicates);

bool read_any(Reader& r, Value& out, DuplicateKeys duplicates) {
  int c = r.peek();
  if (c == '[') return read_array(r, out, duplicates);
  if (c == '{') return read_object(r, out, duplicates);
  // Whatever doesn't open a container goes to read_scalar, end of input included, so that is where
  // those errors arise.
  Reader::Scalar s;
  if (!r.read_scalar(s)) return false;
  out = scalar_value(s);
  return true;
}

bool read_array(Reader& r, Value& out, DuplicateKeys duplicates) {
  if (!r.enter()) return false;
  r.eat();
  out = Value::array();
  bool first = true;
  bool ok = true;
  for (;;) {
    Reader::Step step = r.next_element(first);
    if (step == Reader::Step::End) break;
    Value item;
    if (step == Reader::Step::Failed || !read_any(r, item, duplicates)) {
      ok = false;
      break;
    }
    out.push_back(std::move(item));
  }
  // Once enter has succeeded, success and failure both leave through finish_array, which is told
  // the outcome. Only a failed enter returns directly.
  return r.finish_array(ok);
}

bool read_object(Reader& r, Value& out, DuplicateKeys duplicates) {
  if (!r.enter()) return false;
  r.eat();
  out = Value::object();
  // Taken after out has become an object, since get_ref needs the matching type. It stays usable
  // because out isn't assigned again; each member is read into its own item.
  auto& members = out.get_ref<Value::object_t&>();
  KeyIndex index;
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
    // An owned copy, as the key is still needed after the value has been read from the same
    // Reader.
    std::string key(key_view);
    long existing = index.find(members, key);
    // Refused before the value is read, so the error concerns the key and not something inside its
    // value.
    if (existing >= 0 && duplicates == DuplicateKeys::Refuse) {
      r.fail_unpositioned("duplicate field `" + key + "`");
      ok = false;
      break;
    }
    Value item;
    if (!r.object_colon() || !read_any(r, item, duplicates)) {
      ok = false;
      break;
    }
    // The later value wins but keeps the earlier place: {"a":1,"b":2,"a":3} becomes a = 3, b = 2
    // when duplicates aren't refused.
    if (existing >= 0) {
      (members.begin() + existing)->second = std::move(item);
    } else {
      // Goes straight to the underlying vector, because the ordered map's own emplace would scan
      // all keys again. This needs the find above to have shown that the key is new.
      members.Container::emplace_back(std::move(key), std::move(item));
      index.added(members);
    }
  }
  return r.finish_object(ok);
}

template <typename Tree>
void write_tree(Writer& w, const Tree& v) {
  switch (v.type()) {
    // Binary and discarded values have no JSON form and are written as null; sorted_copy maps them
    // to null as well.
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
      w.null();
      return;
    case nlohmann::json::value_t::boolean:
      w.boolean(v.template get<bool>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      w.unsigned_integer(v.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_integer:
      w.signed_integer(v.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      w.number(v.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      w.string(v.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& item : v) write_tree(w, item);
      w.end_array();
      return;
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_tree(w, it.value());
      }
      w.end_object();
      return;
  }
}

}  // namespace

bool read_value(Reader& r, Value& out, DuplicateKeys duplicates) {
  // The recursive functions don't call fix_position themselves, so it runs once here, after the
  // whole descent has failed.
  if (!read_any(r, out, duplicates)) return r.fix_position();
  return true;
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  Reader r(text);
  Value out;
  // end_of_input runs only after a value was read, so an error inside the value is the one
  // reported. Text left after a complete value fails too.
  if (!read_value(r, out, options.duplicate_keys) || !r.end_of_input())
    return base::fail(r.take_error());
  return out;
}

void write_value(Writer& w, const Value& value) {
  write_tree(w, value);
}
void write_value(Writer& w, const nlohmann::json& value) {
  write_tree(w, value);
}

// nlohmann::json keeps object members in a map sorted by key, so inserting them is what sorts:
// {"b":1,"a":2} comes out with a first. Arrays keep their order, while objects inside them are
// sorted in turn.
nlohmann::json sorted_copy(const Value& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : value) out.push_back(sorted_copy(item));
      return out;
    }
    case nlohmann::json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = value.begin(); it != value.end(); ++it)
        out[it.key()] = sorted_copy(it.value());
      return out;
    }
    case nlohmann::json::value_t::null:
      return nullptr;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    default:
      return nullptr;
  }
}

}  // namespace json

#pragma once

// JSON as a value tree, for callers that look into a document rather than
// read a declared record.
//
// The tree type is nlohmann's ordered_json (members keep the order of the
// text). Only this library decides what is accepted and what an error says:
// the same grammar, messages, positions and nesting limit as the record
// reader. Numbers keep the three kinds of the grammar: a non-negative integer
// is number_unsigned, a negative integer that fits 64 bits number_integer,
// anything else (a fraction, an exponent, minus zero, an integer too large)
// number_float.

#include <nlohmann/json.hpp>
#include <string_view>

#include "json/codec.h"
#include "json/error.h"

namespace json {

using Value = nlohmann::ordered_json;

enum class DuplicateKeys {
  Refuse,    // "duplicate field `{}`", positioned after the repeated key
  KeepLast,  // the later value replaces the earlier one in its place
};

struct ParseOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::Refuse;
};

// One whole JSON text as a tree: the value, then nothing but white space.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// Reads one value into a tree (as a codec does).
bool read_value(Reader& r, Value& out, DuplicateKeys duplicates = DuplicateKeys::Refuse);

// Writes a tree; for the sorted nlohmann::json the members come out in
// ascending byte order of their keys.
void write_value(Writer& w, const Value& value);
void write_value(Writer& w, const nlohmann::json& value);

// The same tree with its objects sorted by key.
nlohmann::json sorted_copy(const Value& value);

template <>
struct Codec<Value> {
  static bool read(Reader& r, Value& out) { return read_value(r, out); }
  static void write(Writer& w, const Value& v) { write_value(w, v); }
};

template <>
struct Codec<nlohmann::json> {
  static bool read(Reader& r, nlohmann::json& out) {
    Value tree;
    if (!read_value(r, tree)) return false;
    out = sorted_copy(tree);
    return true;
  }
  static void write(Writer& w, const nlohmann::json& v) { write_value(w, v); }
};

}  // namespace json

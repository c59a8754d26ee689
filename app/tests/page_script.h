#pragma once

// What the page's script (ui/main.js) says about the core, read from its
// text: the records it declares in @typedef comments and the commands it
// invokes. The page has its own copy of both, written by hand; the tests
// hold them against the core's. Anything the reader cannot follow is a
// failure, never a quiet omission.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace launcher::testing {

struct PageType;

// One alternative of a member's type: `string`, `boolean`, `number`,
// `null`, a record the page declares by name, or a list (`X[]`).
struct PageArm {
  enum class Kind { String, Boolean, Number, Null, Record, List };
  Kind kind = Kind::String;
  std::string record;                       // Kind::Record: the typedef's name
  std::shared_ptr<const PageType> element;  // Kind::List
};

struct PageType {
  std::vector<PageArm> arms;  // `a | b | ...`
};

struct PageMember {
  std::string name;
  PageType type;
};

struct PageRecord {
  std::string name;
  int line = 0;  // of the typedef in main.js
  std::vector<PageMember> members;
};

// The typedefs of `script`, by name.
base::Result<std::map<std::string, PageRecord>, std::string> page_records(std::string_view script);

// The command names `script` invokes: each literal given to invoke, or to a
// function or loop that hands its value on to invoke.
base::Result<std::set<std::string>, std::string> page_commands(std::string_view script);

// `type` as the page writes it, for messages.
std::string type_text(const PageType& type);

}  // namespace launcher::testing

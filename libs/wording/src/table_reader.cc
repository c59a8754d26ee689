#include "wording/table_reader.h"

#include <map>

#include "json/codec.h"

namespace wording {

base::Result<WordingTable, std::string> read_table(std::string_view json_text) {
  // The launcher's one JSON reader: a map keeps the last of a repeated key,
  // which is what the table wants, and anything but an object of strings
  // followed by white space is refused.
  auto read = json::read<std::map<std::string, std::string>>(json_text);
  if (!read) return base::fail(std::string(kMalformedTable));
  WordingTable table;
  for (auto& [key, text] : *read) table.emplace(key, std::move(text));
  return table;
}

}  // namespace wording

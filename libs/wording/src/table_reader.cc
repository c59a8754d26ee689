#include "wording/table_reader.h"

#include <nlohmann/json.hpp>

namespace wording {

base::Result<WordingTable, std::string> read_table(std::string_view json_text) {
  // nlohmann keeps the last of a repeated key, which is what the table wants,
  // and refuses text after the closing brace and invalid UTF-8 on its own.
  nlohmann::json document = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) {
    return base::fail(std::string(kMalformedTable));
  }
  WordingTable result;
  for (const auto& [key, value] : document.items()) {
    if (!value.is_string()) return base::fail(std::string(kMalformedTable));
    result.insert_or_assign(key, value.get<std::string>());
  }
  return result;
}

}  // namespace wording
